// The driver under signals and limits: a cancelled build's SIGINT (and SIGTERM, SIGHUP, SIGQUIT),
// sent to the run alone or to its whole process group, stops the tools and cleans up; a signal
// ignored on entry stays ignored; a closed standard error and a file size limit end with status 1.
#include "DriverFixture.hpp"
#include "DriverMessages.hpp"

#include "ChildRun.hpp"
#include "StopSignals.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

// The tools' process ids, from their markers in "records/running", once `count` are running.
std::vector<pid_t> runningTools(const fs::path& running, std::size_t count) {
    std::vector<pid_t> tools;
    const bool started = waitUntil([&] {
        std::error_code ignored;
        return fs::exists(running, ignored) &&
               static_cast<std::size_t>(std::distance(fs::directory_iterator(running), {})) == count;
    });
    if (!started) return tools;
    for (const auto& entry : fs::directory_iterator(running)) tools.push_back(std::stoi(entry.path().filename()));
    return tools;
}

// Ends what a failed run may have left running, so that no test leaves a process behind.
void killSurvivors(const std::vector<pid_t>& tools) {
    for (pid_t tool : tools) ::kill(tool, SIGKILL);
}

class SignalsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // SIGQUIT's default action writes a core file, which nothing here wants.
        const struct rlimit noCore {0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
        environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "60000";
    }

    std::vector<std::string> twoTargets() {
        return {"/execroot", filelist("list", {"a.indexstore", "T", "b.indexstore", "U"}).string()};
    }

    // `arguments` run by /bin/sh, which first runs `prelude` and then becomes the driver.
    std::vector<std::string> throughShell(const std::string& prelude, const std::vector<std::string>& arguments) {
        std::vector<std::string> shell{"-c", prelude + " && exec \"$0\" \"$@\"", CORVELLE_PATH};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        return shell;
    }
};

using TestSupport::StopCase;

class StopSignalTest : public SignalsTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopSignalTest, ToolsAreStoppedResponseFilesRemovedAndTheRunEndsByTheSignal) {
    const auto [signalNumber, wholeGroup] = GetParam();
    auto run = startProgramInItsOwnGroup(CORVELLE_PATH, twoTargets(), environment);
    const auto tools = runningTools(pathIn("records/running"), 2);
    ASSERT_EQ(tools.size(), 2u);
    ASSERT_EQ(scratchFiles().size(), 2u);

    if (wholeGroup) {
        run.sendSignalToGroup(signalNumber);
    } else {
        run.sendSignal(signalNumber);
    }
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, signalNumber) << result;
    for (pid_t tool : tools) EXPECT_NE(::kill(tool, 0), 0) << "tool " << tool << " outlived the run";
    EXPECT_TRUE(scratchFiles().empty()) << "a response file outlived the run";
    EXPECT_EQ(readFile(pidFile()), std::to_string(run.pid())); // a stale record for the next run
    EXPECT_TRUE(records().empty());
    killSurvivors(tools);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest,
                         TestSupport::allStopCases(), TestSupport::stopCaseName("ToTheRun"));

TEST_F(SignalsTest, ToolsThatGetTheGroupsSignalAndTheForwardedOneAreWaitedFor) {
    // Tools that live through their signals, as a tool cleaning up would: each gets SIGINT from the
    // group and once more from the run (the two may merge into one), and the run waits for them.
    const fs::path log = pathIn("signals.log");
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    environment["FAKE_INDEX_IMPORT_SIGNAL_LOG"] = log.string();
    environment["FAKE_INDEX_IMPORT_WAIT_FOR"] = pathIn("release").string();
    auto run = startProgramInItsOwnGroup(CORVELLE_PATH, twoTargets(), environment);
    const auto tools = runningTools(pathIn("records/running"), 2);
    ASSERT_EQ(tools.size(), 2u);

    run.sendSignalToGroup(SIGINT);
    const auto signalled = [&](pid_t tool) {
        const std::string line = std::to_string(tool) + " " + std::to_string(SIGINT);
        const auto lines = fs::exists(log) ? splitLines(readFile(log)) : std::vector<std::string>{};
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    ASSERT_TRUE(waitUntil([&] { return signalled(tools[0]) && signalled(tools[1]); }))
        << (fs::exists(log) ? readFile(log) : "no signal reached a tool");
    EXPECT_FALSE(run.poll()) << "the run ended while its tools were still running";
    writeFile(pathIn("release"), "");
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, SIGINT) << result;
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_EQ(records().size(), 2u); // the tools finished their work after the signals
    killSurvivors(tools);
}

TEST_F(SignalsTest, InterruptIgnoredOnEntryStaysIgnored) {
    // A handled SIGINT would reach the run no later than the SIGTERM sent after it, and end it;
    // ignored, it leaves SIGTERM to stop the run.
    auto run = startProgram("/bin/sh", throughShell("trap '' INT", twoTargets()), environment);
    const auto tools = runningTools(pathIn("records/running"), 2);
    ASSERT_EQ(tools.size(), 2u);
    run.sendSignal(SIGINT);
    run.sendSignal(SIGTERM);
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, SIGTERM) << result;
    EXPECT_TRUE(scratchFiles().empty());
    killSurvivors(tools);
}

TEST_F(SignalsTest, ToolsStartWithEverySignalAtItsDefault) {
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    const auto result =
        runProgram("/bin/sh", throughShell("trap '' INT HUP QUIT TERM PIPE XFSZ USR1", twoTargets()), environment);
    EXPECT_TRUE(result.succeeded()) << result;
    const auto all = records();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& record : all) EXPECT_EQ(readFile(record.folder / "ignored-signals"), "") << record.folder;
}

TEST_F(SignalsTest, ClosedStandardErrorEndsWithStatusOne) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // the reader has gone: every write to the pipe fails
    TestSupport::ChildSetting setting;
    setting.workingDirectory = temporaryFolder();
    setting.standardErrorDescriptor = fds[1];
    // No OBJROOT: the run fails at once, with its message for standard error.
    const auto result = TestSupport::runToEnd({CORVELLE_PATH, {"/execroot", "list"}}, setting);
    ::close(fds[1]);
    EXPECT_EQ(result.exitStatus, 1) << result;
}

struct SizeLimitCase {
    const char* name;
    const char* blocks; // the shell's "ulimit -f" value, in blocks of 512 or 1024 bytes
    // One block: the pid file and the message fit, a 4,000-byte response file does not. None: not
    // even the message fits into the file that takes standard error, and its write fails as well.
    bool messageFits;
};

void PrintTo(const SizeLimitCase& sizeLimit, std::ostream* stream) { *stream << sizeLimit.name; }

class FileSizeLimitTest : public SignalsTest, public testing::WithParamInterface<SizeLimitCase> {};

// ThreadSanitizer's runtime writes a file of its own before the driver's main, which a limit of 0
// ends by SIGXFSZ before the driver can ignore it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kRuntimeWritesBeforeMain = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kRuntimeWritesBeforeMain = true;
#else
constexpr bool kRuntimeWritesBeforeMain = false;
#endif
#else
constexpr bool kRuntimeWritesBeforeMain = false;
#endif

TEST_P(FileSizeLimitTest, WriteFailsWithThePlatformsErrorAndLeavesNothing) {
    if (kRuntimeWritesBeforeMain && !GetParam().messageFits) {
        GTEST_SKIP() << "ThreadSanitizer's runtime writes a file before main, which this limit forbids";
    }
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    const std::string store = std::string(4000, 's') + ".indexstore";
    const std::vector<std::string> arguments{"/execroot", filelist("list", {store, "T"}).string()};
    const auto result =
        runProgram("/bin/sh", throughShell(std::string("ulimit -f ") + GetParam().blocks, arguments), environment);
    EXPECT_TRUE(result.exited) << result;
    EXPECT_EQ(result.exitStatus, 1) << result;
    if (GetParam().messageFits) {
        EXPECT_EQ(result.standardError, "filesystem error: cannot write: File too large [" +
                                            responseFileNamedIn(result.standardError, pathIn("tmp")) + "]");
    }
    EXPECT_TRUE(fs::is_empty(pathIn("obj"))) << "left in OBJROOT: " << fs::directory_iterator(pathIn("obj"))->path();
    EXPECT_TRUE(scratchFiles().empty()) << "left in the temporary folder: " << scratchFiles().front();
    EXPECT_TRUE(records().empty());
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimitTest,
                         testing::Values(SizeLimitCase{"NoRoomForThePidFile", "0", false},
                                         SizeLimitCase{"NoRoomForTheResponseFile", "1", true}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace EndToEnd
