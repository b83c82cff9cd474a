// The line stream: splitting at line feeds, the dropped last line, UTF-8 checks and read errors.
#include "URL+Extensions.hpp"

#include "Errors.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using ToolCommon::allLines;
using ToolCommon::collect;

namespace {

class LineStreamTest : public ::testing::Test {
protected:
    fs::path write(const std::string& bytes) {
        return TestSupport::writeFile(folder_ / ("f" + std::to_string(counter_++)), bytes);
    }

    const TestSupport::TemporaryFolder temporary_;
    const fs::path& folder_ = temporary_.path();
    int counter_ = 0;
};

TEST_F(LineStreamTest, SplitsAtLineFeedsOnly) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a"}},
        {"\n\n\n", {"", "", ""}},
        {"a\r\nb\r\n", {"a\r", "b\r"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
        {" tab\t \n", {" tab\t "}},
        {"caf\xC3\xA9\n", {"caf\xC3\xA9"}},
        {"ok\n\xFF\xFE", {"ok"}}, // invalid bytes after the last line feed are never decoded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collect(allLines(write(c.bytes))), c.lines) << testing::PrintToString(c.bytes);
    }
}

TEST_F(LineStreamTest, LinesLongerThanAChunkStayWhole) {
    const std::string big(1'000'000, 'x');
    EXPECT_EQ(collect(allLines(write(big + "\n" + big + "\nrest"))), (std::vector<std::string>{big, big}));
}

TEST_F(LineStreamTest, InvalidUTF8FailsAfterTheLinesBeforeIt) {
    const fs::path path = write("one\ntwo\nbad\xC0\xAF\nfour\n");
    auto stream = allLines(path);
    EXPECT_EQ(stream.next(), "one");
    EXPECT_EQ(stream.next(), "two");
    try {
        stream.next();
        FAIL() << "expected a precondition failure";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "\"" + path.string() + "\": Invalid (non-UTF8) data");
        EXPECT_EQ(error.file(), "tools/lib/ToolCommon/src/URL+Extensions");
        EXPECT_GT(error.line(), 0u);
    }
    EXPECT_EQ(stream.next(), std::nullopt);
}

// The ASCII lines a block-wise pass has covered skip the per-line check; a line past a chunk, or
// after a valid non-ASCII line, is still checked and fails at its own place.
TEST_F(LineStreamTest, InvalidUTF8AfterManyLinesFailsAtItsLine) {
    const std::string ascii(99, 'a');
    std::string many;
    for (int i = 0; i < 5'000; ++i) many += ascii + "\n"; // 500,000 bytes, past the first chunk
    struct Case {
        std::string what;
        std::string text;
        std::size_t linesBefore;
    };
    const Case cases[] = {
        {"after a chunk of ASCII lines", many + "bad\xC0\xAF\nafter\n", 5'000},
        {"after a valid non-ASCII line", many + "caf\xC3\xA9\n" + many + "\xED\xA0\x80\n", 10'001},
        {"in the middle of a chunk", "one\ncaf\xC3\xA9\ntwo\nbad\xF5\x80\x80\x80\nthree\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = write(c.text);
        auto stream = allLines(path);
        std::size_t lines = 0;
        try {
            while (stream.nextView()) ++lines;
            ADD_FAILURE() << "expected a precondition failure";
        } catch (const ToolCommon::PreconditionError& error) {
            EXPECT_EQ(error.message(), "\"" + path.string() + "\": Invalid (non-UTF8) data");
        }
        EXPECT_EQ(lines, c.linesBefore);
    }
}

TEST_F(LineStreamTest, MissingFileFailsBeforeAnyLineAndCollectPassesItOn) {
    const fs::path path = folder_ / "missing";
    auto stream = allLines(path);
    try {
        stream.next();
        FAIL() << "expected a file system error";
    } catch (const ToolCommon::FileError& error) {
        EXPECT_EQ(error.path(), path);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_STREQ(error.what(), ("filesystem error: cannot open: No such file or directory [" + path.string() + "]").c_str());
    }
    EXPECT_THROW(collect(allLines(path)), ToolCommon::FileError);
}

TEST_F(LineStreamTest, RegularFileOfManyMegabytesYieldsEveryLine) {
    // Far beyond one chunk of the reads.
    std::vector<std::string> lines;
    std::string bytes;
    for (int i = 0; bytes.size() < 12 * 1024 * 1024; ++i) {
        lines.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 300), 'x'));
        bytes += lines.back() + "\n";
    }
    EXPECT_TRUE(collect(allLines(write(bytes + "unended"))) == lines);
}

TEST_F(LineStreamTest, PartsOfAFileDeliverItsLinesInOrderAndCountThem) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), 'x') + "\r\n";
    for (const std::string& tail : {std::string(), std::string("unended"), std::string("\n\n")}) {
        const fs::path path = write(bytes + tail);
        const auto expected = collect(allLines(path));
        for (std::size_t count : {std::size_t{2}, std::size_t{3}, std::size_t{10}, std::size_t{1000}}) {
            ToolCommon::LineStream whole(path);
            auto parts = whole.split(count, 64);
            ASSERT_GE(parts.size(), 2u);
            ASSERT_LE(parts.size(), count);
            std::vector<std::string> lines;
            for (auto& part : parts) {
                const std::size_t counted = part.countLines();
                const std::size_t before = lines.size();
                while (auto line = part.next()) lines.push_back(*line);
                EXPECT_EQ(lines.size() - before, counted);
            }
            EXPECT_TRUE(lines == expected) << count << " parts";
            EXPECT_FALSE(whole.next()); // the parts took every line
        }
    }
}

TEST_F(LineStreamTest, OnlyARegularFileNotYetReadSplits) {
    const fs::path path = write("a\nb\nc\nd\n");
    ToolCommon::LineStream begun(path);
    ASSERT_EQ(begun.next(), "a");
    EXPECT_TRUE(begun.split(4).empty());
    EXPECT_EQ(begun.next(), "b"); // left as it was
    EXPECT_TRUE(ToolCommon::LineStream(write("")).split(4).empty());
    EXPECT_TRUE(ToolCommon::LineStream(path).split(4, 1024).empty()); // smaller than two parts
    EXPECT_TRUE(ToolCommon::LineStream(path).split(1).empty());
}

// Expects `read` to fail because the file at `path` shrank from `from` to `to` bytes.
template <typename Read>
void expectShrank(Read&& read, const fs::path& path, std::size_t from, std::size_t to) {
    try {
        read();
        ADD_FAILURE() << "expected the failure of a file that shrank";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "\"" + path.string() + "\": File shrank from " + std::to_string(from) + " to " +
                                       std::to_string(to) + " bytes while it was read");
        EXPECT_EQ(error.file(), "tools/lib/ToolCommon/src/URL+Extensions");
    }
}

// A file of 1 MiB of 100-byte lines, far more than one chunk of the reads.
std::string megabyteOfLines() {
    std::string bytes;
    while (bytes.size() < 1024 * 1024) bytes += std::string(99, 'x') + "\n";
    return bytes;
}

TEST_F(LineStreamTest, RegularFileThatShrinksWhileItIsReadFailsNamingIt) {
    // Cut before the first read, or after lines of the first chunk were delivered: the lines read
    // before the cut stay delivered, and the part the file kept is never passed for the whole.
    const std::string bytes = megabyteOfLines();
    for (const std::size_t delivered : {std::size_t{0}, std::size_t{10}}) {
        for (const std::size_t cut : {std::size_t{0}, std::size_t{300'000}}) {
            SCOPED_TRACE(std::to_string(delivered) + " lines delivered, cut to " + std::to_string(cut));
            const fs::path path = write(bytes);
            ToolCommon::LineStream stream(path);
            std::size_t lines = 0;
            while (lines < delivered && stream.nextView()) ++lines;
            fs::resize_file(path, cut);
            expectShrank([&] { while (stream.nextView()) ++lines; }, path, bytes.size(), cut);
            EXPECT_LT(lines * 100, bytes.size());
            EXPECT_EQ(stream.next(), std::nullopt);
        }
    }
}

TEST_F(LineStreamTest, PartsOfARegularFileThatShrinksFailWhereTheyMeetTheCut) {
    const std::string bytes = megabyteOfLines();
    const std::size_t cut = bytes.size() * 5 / 8;
    for (const bool afterCounting : {false, true}) {
        SCOPED_TRACE(afterCounting ? "cut after the parts counted their lines" : "cut before");
        const fs::path path = write(bytes);
        ToolCommon::LineStream whole(path);
        auto parts = whole.split(4, 64);
        ASSERT_EQ(parts.size(), 4u);
        std::vector<std::size_t> counts(parts.size());
        if (afterCounting) {
            for (std::size_t i = 0; i < parts.size(); ++i) counts[i] = parts[i].countLines();
        }
        fs::resize_file(path, cut);
        // The first two parts end before the cut; the third holds it, the fourth lies past it.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i < 2) {
                if (!afterCounting) counts[i] = parts[i].countLines();
                EXPECT_GT(counts[i], 0u);
                EXPECT_EQ(collect(parts[i]).size(), counts[i]);
                continue;
            }
            if (!afterCounting) expectShrank([&] { parts[i].countLines(); }, path, bytes.size(), cut);
            expectShrank([&] { collect(parts[i]); }, path, bytes.size(), cut);
        }
    }
}

// A pipe fed from a thread of the test: a reader of something that is no regular file.
class PipeFeed {
public:
    PipeFeed(const fs::path& path, std::string bytes) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (count <= 0) break; // the reader has gone (SIGPIPE is blocked in this thread)
                done += static_cast<std::size_t>(count);
            }
            ::close(fd);
        });
    }
    ~PipeFeed() { writer_.join(); }

private:
    fs::path path_;
    std::thread writer_;
};

// Blocks SIGPIPE in the threads made while it lives, so a writer whose reader is gone gets EPIPE.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    }
    ~SigpipeBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

TEST_F(LineStreamTest, PipeYieldsTheSameLinesAsAFile) {
    const std::string big(700'000, 'p');
    const std::string bytes = "a\n\n" + big + "\r\nlast\nunended";
    const std::vector<std::string> expected{"a", "", big + "\r", "last"};
    const fs::path fifo = folder_ / "fifo";
    const PipeFeed feed(fifo, bytes);
    EXPECT_TRUE(collect(allLines(fifo)) == expected);
}

TEST_F(LineStreamTest, LinesOfARegularFileAreAlsoViewsIntoItsMappingThatOutliveTheStream) {
    // Short lines and lines longer than a chunk, whole and in parts: each line's view into the
    // mapping holds the same bytes, and stays readable after its stream is dropped.
    std::string bytes;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 3'000; ++i) {
        lines.push_back(std::string(1 + (i * 7919) % (i % 100 == 0 ? 400'000 : 300), static_cast<char>('a' + i % 26)));
        bytes += lines.back() + "\n";
    }
    for (const std::size_t parts : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(std::to_string(parts) + " parts");
        const fs::path path = write(bytes);
        std::vector<std::string_view> views;
        std::shared_ptr<const ToolCommon::MappedBytes> owner;
        {
            ToolCommon::LineStream whole(path);
            std::vector<ToolCommon::LineStream> split = whole.split(parts, 1);
            if (split.empty()) split.push_back(std::move(whole));
            ASSERT_EQ(split.size(), parts);
            for (ToolCommon::LineStream& stream : split) {
                ASSERT_NE(stream.mappedBytes(), nullptr);
                owner = stream.mappedBytes();
                while (const auto line = stream.nextView()) {
                    const auto view = stream.mappedView(*line);
                    ASSERT_TRUE(view.has_value());
                    EXPECT_NE(view->data(), line->data());
                    views.push_back(*view);
                }
            }
        }
        ASSERT_EQ(views.size(), lines.size());
        EXPECT_TRUE(std::equal(views.begin(), views.end(), lines.begin()));
        EXPECT_NO_THROW(checkIntact(*owner));
    }
}

TEST_F(LineStreamTest, ViewsOfAFileCutShortAfterItWasReadFailTheirCheckNamingIt) {
    const std::string bytes = megabyteOfLines();
    const fs::path path = write(bytes);
    std::vector<std::string_view> views;
    std::shared_ptr<const ToolCommon::MappedBytes> owner;
    {
        ToolCommon::LineStream stream(path);
        owner = stream.mappedBytes();
        ASSERT_NE(owner, nullptr);
        while (const auto line = stream.nextView()) views.push_back(*stream.mappedView(*line));
    }
    fs::resize_file(path, 300'000);
    std::string seen;
    for (std::string_view view : views) seen.append(view); // past the cut: zeros, not a SIGBUS
    EXPECT_EQ(seen.find('\0'), 300'000 - 300'000 / 100);  // the line feeds are not in the views
    expectShrank([&] { checkIntact(*owner); }, path, bytes.size(), 300'000);
}

TEST_F(LineStreamTest, PipeHasNoMapping) {
    const fs::path fifo = folder_ / "fifo";
    const PipeFeed feed(fifo, "a\nb\n");
    ToolCommon::LineStream stream(fifo);
    const auto line = stream.nextView();
    ASSERT_EQ(line, "a");
    EXPECT_EQ(stream.mappedBytes(), nullptr);
    EXPECT_EQ(stream.mappedView(*line), std::nullopt);
    while (stream.nextView()) {
    }
}

TEST_F(LineStreamTest, KeptLineStaysValidWhileTheNextIsRead) {
    // Pairs of lines read as a filelist is: the first kept while the second is read, across
    // refills of the buffer (lines of every length up to a few chunks), with lines of exactly the
    // bound's length, and a last line that has no partner; in a regular file and in a pipe.
    const std::size_t bound = 600'000;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < 4'000; ++i) {
        lines.push_back(std::string(1 + (i * 7919) % 700, static_cast<char>('a' + i % 26)));
    }
    lines.push_back(std::string(bound, 'B'));
    lines.push_back(std::string(bound, 'C'));
    lines.push_back("last, without a partner");
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    const SigpipeBlocked blocked;
    for (const bool regular : {true, false}) {
        const fs::path path = regular ? write(bytes) : folder_ / ("fifo" + std::to_string(counter_++));
        std::optional<PipeFeed> feed;
        if (!regular) feed.emplace(path, bytes);
        ToolCommon::LineStream stream(path, bound);
        std::vector<std::string> read;
        while (const auto first = stream.nextView()) {
            std::string_view kept = *first;
            const auto second = stream.nextViewKeeping(kept);
            read.emplace_back(kept);
            if (!second) break;
            read.emplace_back(*second);
        }
        EXPECT_TRUE(read == lines) << (regular ? "regular file" : "pipe");
    }
}

TEST_F(LineStreamTest, LineLongerThanTheBoundFailsNamingTheFile) {
    // Exactly the bound is a line; one byte more is refused, whether it ends or not, in a regular
    // file or a pipe.
    const std::size_t bound = 300'000;
    const std::string longest(bound, 'l');
    const SigpipeBlocked blocked;
    for (const bool regular : {true, false}) {
        for (const std::string& tooLong : {longest + "x\n", longest + "x", longest + std::string(bound, 'y')}) {
            const std::string bytes = "short\n" + longest + "\n" + tooLong + "\nafter\n";
            const fs::path path = regular ? write(bytes) : folder_ / ("fifo" + std::to_string(counter_++));
            std::optional<PipeFeed> feed;
            if (!regular) feed.emplace(path, bytes);
            ToolCommon::LineStream stream(path, bound);
            EXPECT_EQ(stream.next(), "short");
            EXPECT_TRUE(stream.next() == longest);
            try {
                stream.next();
                ADD_FAILURE() << "expected the bound's failure";
            } catch (const ToolCommon::PreconditionError& error) {
                EXPECT_EQ(error.message(), "\"" + path.string() + "\": Line longer than 300000 bytes");
                EXPECT_EQ(error.file(), "tools/lib/ToolCommon/src/URL+Extensions");
            }
            EXPECT_EQ(stream.next(), std::nullopt);
        }
    }
}

TEST_F(LineStreamTest, EndlessDeviceFailsOnceALinePassesTheBound) {
    ToolCommon::LineStream stream("/dev/zero", 1024 * 1024);
    try {
        stream.next();
        FAIL() << "expected the bound's failure";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "\"/dev/zero\": Line longer than 1 MiB");
    }
}

TEST_F(LineStreamTest, MovedStreamGoesOnWhereItWas) {
    // Past the first chunk of the reads, and in the middle of one.
    std::string bytes;
    std::vector<std::string> lines;
    for (int i = 0; bytes.size() < 6 * 1024 * 1024; ++i) {
        lines.push_back(std::to_string(i) + std::string(100, 'm'));
        bytes += lines.back() + "\n";
    }
    const fs::path regular = write(bytes);
    const fs::path fifo = folder_ / "moved-fifo";
    const SigpipeBlocked blocked;
    const PipeFeed feed(fifo, bytes);
    for (const fs::path& path : {regular, fifo}) {
        ToolCommon::LineStream first = allLines(path);
        std::size_t taken = 0;
        while (taken < lines.size() / 2 && first.next()) ++taken;
        ToolCommon::LineStream second(std::move(first));
        ToolCommon::LineStream third = allLines(regular);
        third = std::move(second);
        EXPECT_EQ(first.next(), std::nullopt);
        const auto rest = collect(third);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), lines.begin() + static_cast<std::ptrdiff_t>(taken), lines.end()))
            << path;
        EXPECT_EQ(taken + rest.size(), lines.size()) << path;
    }
}

TEST_F(LineStreamTest, FolderFailsWithReadError) {
    try {
        collect(allLines(folder_));
        FAIL() << "read a folder's lines";
    } catch (const ToolCommon::FileError& error) {
        EXPECT_STREQ(error.what(), ("filesystem error: cannot read: Is a directory [" + folder_.string() + "]").c_str());
    }
}

TEST_F(LineStreamTest, EachStreamReadsFromTheStart) {
    const fs::path path = write("a\nb\n");
    auto first = allLines(path);
    EXPECT_EQ(first.next(), "a");
    EXPECT_EQ(collect(allLines(path)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(first.next(), "b");
}

TEST(UTF8Test, RejectsMalformedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"\xE2\x82\xAC", true},          // U+20AC
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xC0\x80", false},             // overlong NUL
        {"\xE0\x80\xAF", false},         // overlong
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // past U+10FFFF
        {"\xE2\x82", false},             // truncated
        {"\x80", false},                 // lone continuation
        {"\xF8\x88\x80\x80\x80", false}, // five-byte form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToolCommon::isValidUTF8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

} // namespace
