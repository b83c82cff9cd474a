// The line stream: splitting at line feeds, the dropped last line, UTF-8 checks and read errors.
#include "URL+Extensions.hpp"

#include "Errors.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using ToolCommon::allLines;
using ToolCommon::collect;

namespace {

class LineStreamTest : public ::testing::Test {
protected:
    fs::path write(const std::string& bytes) {
        const fs::path path = folder_ / ("f" + std::to_string(counter_++));
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    const testsupport::TemporaryFolder temporary_;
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

TEST_F(LineStreamTest, MissingFileFailsBeforeAnyLineAndCollectPassesItOn) {
    const fs::path path = folder_ / "missing";
    auto stream = allLines(path);
    try {
        stream.next();
        FAIL() << "expected a file system error";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.path1(), path);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_THROW(collect(allLines(path)), fs::filesystem_error);
}

TEST_F(LineStreamTest, FolderFailsWithReadError) {
    EXPECT_THROW(collect(allLines(folder_)), fs::filesystem_error);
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
