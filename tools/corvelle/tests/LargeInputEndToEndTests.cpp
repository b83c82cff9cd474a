// The driver on inputs at size: a 100 MB filelist, lines of 10 MB, build settings of 100 KB. Each
// ends with the usual result or a clear error naming the value, in bounded memory, never a crash.
#include "DriverMessages.hpp"
#include "FaultHarness.hpp"

#include <sys/stat.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <ostream>
#include <string>
#include <vector>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using LargeInputTest = FaultTest;

constexpr std::size_t kMegabyte = 1024 * 1024;
constexpr std::size_t kHundredKilobytes = 100 * 1024;

// Writes `block` `count` times: big files are made in big writes.
fs::path writeRepeated(const fs::path& path, const std::string& block, std::size_t count) {
    writeFile(path, "");
    for (std::size_t i = 0; i < count; ++i) TestSupport::appendFile(path, block);
    return path;
}

// Everything a run of the tool was given, for finding a value in it.
std::string everythingGiven(const ImportRecord& record) {
    std::string text = record.responseFile;
    for (const auto& argument : record.arguments) text += '\0' + argument;
    return text;
}

TEST_F(LargeInputTest, HundredMegabyteFilelistOfFewPairsIsReadOneLineAtATime) {
    // Lines of a few hundred bytes, like real store paths: half a million of them, three distinct pairs.
    const std::string folder = "/s/" + std::string(200, 'f');
    const std::string pairs = folder + "/a.indexstore\nT\n" + folder + "/b.indexstore\nT\n" + folder + "/c.indexstore\nU\n";
    std::string block;
    while (block.size() + pairs.size() <= kMegabyte) block += pairs;
    const auto list = writeRepeated(pathIn("big.filelist"), block, 100);
    ASSERT_GE(fs::file_size(list), 95 * kMegabyte);

    const auto run = runDriverMeasured({"/execroot", list.string()});
    ASSERT_TRUE(run.result.succeeded()) << run.result;
    const auto imports = records();
    ASSERT_EQ(imports.size(), 2u);
    auto lines = splitLines(imports[0].responseFile);
    std::sort(lines.begin(), lines.end()); // the set's order is not promised
    EXPECT_EQ(lines, (std::vector<std::string>{"/proj/" + folder + "/a.indexstore", "/proj/" + folder + "/b.indexstore"}));
    EXPECT_EQ(imports[1].responseFile, "/proj/" + folder + "/c.indexstore\n");
    // A tenth of the file's size: far more than a few lines and a chunk, far less than the file.
    Faults::expectPeakBelow(run.peakKilobytes, 10 * 1024, "the filelist was held in memory");
}

TEST_F(LargeInputTest, TenMegabyteIndexStoreLineReachesTheResponseFileWhole) {
    const std::string store = "/s/" + std::string(10 * kMegabyte, 'a') + ".indexstore";
    const auto list = writeFile(pathIn("long.filelist"), store + "\nT\n");

    const auto run = runDriverMeasured({"/execroot", list.string()});
    ASSERT_TRUE(run.result.succeeded()) << run.result;
    const auto imports = records();
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_TRUE(imports[0].responseFile == "/proj/" + store + "\n") << "response file of "
                                                                    << imports[0].responseFile.size() << " bytes";
    Faults::expectPeakBelow(run.peakKilobytes, 100 * 1024,
                            "the line, its entry, the response text and the tool's copies: a few times 10 MB");
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(LargeInputTest, TenMegabyteTargetOverrideIsTooLongForTheToolsCommandLine) {
    const std::string target(10 * kMegabyte, 'T');
    const auto list = writeFile(pathIn("long.filelist"), "/s/a.indexstore\n" + target + "\n");

    const auto run = runDriverMeasured({"/execroot", list.string()});
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.exitStatus << " " << run.result.signal;
    EXPECT_EQ(run.result.standardError, "cannot start " FAKE_INDEX_IMPORT_PATH ": Argument list too long")
        << run.result.standardError.substr(0, 200);
    Faults::expectPeakBelow(run.peakKilobytes, 100 * 1024,
                            "the override and the rule built from it: a few times 10 MB");
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_FALSE(fs::exists(pidFile()));
}

// A pipe that a thread of the test fills with zeros, never a line feed, until its reader has gone.
class EndlessPipe {
public:
    explicit EndlessPipe(const fs::path& path) : path_(path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::system_error(errno, std::generic_category(), "mkfifo");
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t previous;
        pthread_sigmask(SIG_BLOCK, &pipe, &previous); // the writer gets EPIPE instead
        writer_ = std::thread([this] {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            const std::string zeros(kMegabyte, '\0');
            while (::write(fd, zeros.data(), zeros.size()) > 0) {}
            ::close(fd);
        });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ~EndlessPipe() { writer_.join(); }

private:
    fs::path path_;
    std::thread writer_;
};

TEST_F(LargeInputTest, FilelistThatNeverEndsALineFailsNamingItAtTheBound) {
    // The bound is 512 MiB; a device or a pipe is read into the one buffer of the line, no further.
    const fs::path fifo = pathIn("endless.filelist");
    for (const std::string& list : {std::string("/dev/zero"), fifo.string()}) {
        SCOPED_TRACE(list);
        std::optional<EndlessPipe> pipe;
        if (list == fifo.string()) pipe.emplace(fifo);
        const auto run = runDriverMeasured({"/execroot", list});
        EXPECT_EQ(run.result.exitStatus, 1) << run.result.exitStatus << " " << run.result.signal;
        EXPECT_EQ(run.result.standardError, lineReaderPrecondition(lineReaderLineOf("\"Line longer than \""),
                                                                   "\"" + list + "\": Line longer than 512 MiB"))
            << run.result.standardError.substr(0, 300);
        Faults::expectPeakBelow(run.peakKilobytes, 600 * 1024, "the line's buffer reaches the bound and no more");
        EXPECT_TRUE(records().empty());
        EXPECT_FALSE(fs::exists(pidFile()));
    }
}

TEST_F(LargeInputTest, MemoryRunningOutNamesTheFilelist) {
    if (!Faults::kPeakMemoryIsMeaningful) GTEST_SKIP() << "a sanitizer needs more address space than the limit";
    const auto run = runDriverMeasured({"/execroot", "/dev/zero"}, 160 * 1024);
    EXPECT_EQ(run.result.exitStatus, 1) << run.result.exitStatus << " " << run.result.signal;
    // N, the bytes held when memory ran out, depends on where the allocator gave up.
    const std::string& message = run.result.standardError;
    const std::string before = "\"/dev/zero\": Out of memory for a line of more than ";
    const std::size_t from = message.find(before);
    const std::size_t to = message.find(" bytes\n");
    const std::string bytes =
        from < to && to != std::string::npos ? message.substr(from + before.size(), to - from - before.size()) : "";
    EXPECT_EQ(message, lineReaderPrecondition(lineReaderLineOf("\"Out of memory for a line of more than \""),
                                              before + bytes + " bytes"));
    EXPECT_TRUE(!bytes.empty() && bytes.find_first_not_of("0123456789") == std::string::npos) << bytes;
    EXPECT_FALSE(fs::exists(pidFile()));
}

std::string longPath(char fill) { return "/" + std::string(kHundredKilobytes, fill); }

// The whole message a failed run is expected to write, given what it wrote (for the random name
// of a response file it names).
using ExpectedMessage = std::function<std::string(const std::string& standardError)>;

ExpectedMessage fileError(const std::string& failure, const std::string& path) {
    return [=](const std::string&) { return "filesystem error: " + failure + " [" + path + "]"; };
}

// One build setting (or the execution root) of 100 KB; every other value as the fixture sets it.
struct LongValue {
    std::string name;
    std::string variable; // "" for the execution root argument
    std::string value;
    std::string given;      // on success, a text the tool is given (the value itself, mostly)
    ExpectedMessage message; // empty when the run succeeds
};

void PrintTo(const LongValue& longValue, std::ostream* stream) { *stream << longValue.name; }

const LongValue kLongValues[] = {
    {"ProjectDir", "PROJECT_DIR", longPath('p'), longPath('p') + "/a.indexstore\n", {}},
    {"ProjectTempDir", "PROJECT_TEMP_DIR", longPath('t'), "=" + longPath('t') + "/T/Objects-normal/", {}},
    {"DeveloperDir", "DEVELOPER_DIR", longPath('d'), "=" + longPath('d') + "/Platforms/", {}},
    {"SrcRoot", "SRCROOT", longPath('s'), "=" + longPath('s'), {}},
    {"ExecutionRoot", "", "/private/x" + longPath('x') + "/execroot/_main", "=/x" + longPath('x') + "/execroot/_main/bazel-out/", {}},
    {"ArchsOfManyWords", "ARCHS", "arm64" + std::string(kHundredKilobytes / 2, ' ') + std::string(kHundredKilobytes / 2, 'x'),
     "/Objects-normal/arm64/$4.o", {}},
    {"ArchsOfOneLongWord", "ARCHS", std::string(kHundredKilobytes, 'a'), "/Objects-normal/" + std::string(kHundredKilobytes, 'a') + "/$4.o", {}},
    {"ArchsOfSpacesOnly", "ARCHS", std::string(kHundredKilobytes, ' '), "",
     [](const std::string&) {
         return precondition(driverLineOf("\"Environment variable \\\"ARCHS\\\" names no architecture\""),
                             "Environment variable \"ARCHS\" names no architecture");
     }},
    // Not a 64-bit integer, so the current tool is the one run.
    {"XcodeVersionOutOfRange", "XCODE_VERSION_ACTUAL", std::string(kHundredKilobytes, '9'), FAKE_INDEX_IMPORT_PATH, {}},
    {"Objroot", "OBJROOT", longPath('o'), "", fileError("cannot read: File name too long", longPath('o') + "/corvelle.pid")},
    {"IndexDataStoreDir", "INDEX_DATA_STORE_DIR", longPath('i'), "",
     fileError("cannot create directories: File name too long", longPath('i') + "/v5/records")},
    {"IndexImport", "INDEX_IMPORT", longPath('m'), "",
     [](const std::string&) { return "cannot start " + longPath('m') + ": File name too long"; }},
    {"TemporaryFolder", "TMPDIR", longPath('r'), "",
     [](const std::string& standardError) {
         return "filesystem error: cannot write: File name too long [" +
                responseFileNamedIn(standardError, longPath('r')) + "]";
     }},
};

class LongValueCases : public FaultTest, public ::testing::WithParamInterface<LongValue> {};

TEST_P(LongValueCases, EndsWithTheResultOrAClearError) {
    const LongValue& longValue = GetParam();
    std::string executionRoot = "/private/var/tmp/ob/execroot/_main";
    if (longValue.variable.empty()) {
        executionRoot = longValue.value;
    } else {
        environment[longValue.variable] = longValue.value;
    }
    const auto run = runDriverMeasured({executionRoot, filelist("list", {"a.indexstore", "T"}).string()});
    Faults::expectPeakBelow(run.peakKilobytes, 16 * 1024, "a few copies of the value, not more");
    EXPECT_FALSE(fs::exists(pidFile()));
    if (!longValue.message) {
        ASSERT_TRUE(run.result.succeeded()) << run.result.exitStatus << " " << run.result.standardError.substr(0, 300);
        const auto imports = records();
        ASSERT_EQ(imports.size(), 1u);
        EXPECT_NE(everythingGiven(imports[0]).find(longValue.given), std::string::npos);
    } else {
        EXPECT_EQ(run.result.exitStatus, 1);
        // Whole, so also naming the path at fault, long as it is.
        EXPECT_TRUE(run.result.standardError == longValue.message(run.result.standardError))
            << run.result.standardError.substr(0, 300);
        EXPECT_TRUE(records().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, LongValueCases, ::testing::ValuesIn(kLongValues),
                         [](const auto& testCase) { return testCase.param.name; });

} // namespace
} // namespace EndToEnd
