// The driver under signals and limits: a cancelled build's SIGINT (and SIGTERM, SIGHUP, SIGQUIT),
// sent to the run alone or to its whole process group, stops the tools and cleans up; tools that
// outlive the stop get SIGKILL after the grace period, and later stop signals reach them too; a
// signal ignored on entry stays ignored; a closed standard error, a file size limit and a process
// limit end with status 1.
#include "DriverMessages.hpp"
#include "FaultHarness.hpp"

#include "ChildRun.hpp"
#include "StopSignals.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>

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

// Whether the stand-in tool `tool` wrote down that it got `signalNumber` (FAKE_INDEX_IMPORT_SIGNAL_LOG).
bool logged(const fs::path& log, pid_t tool, int signalNumber) {
    std::error_code ignored;
    const auto lines = fs::exists(log, ignored) ? splitLines(readFile(log)) : std::vector<std::string>{};
    return std::find(lines.begin(), lines.end(), std::to_string(tool) + " " + std::to_string(signalNumber)) !=
           lines.end();
}

// Lets waiting stand-in tools end (FAKE_INDEX_IMPORT_WAIT_FOR) and kills those that still run,
// whichever way the test ends.
class ReleasedAtTheEnd {
public:
    explicit ReleasedAtTheEnd(fs::path release) : release_(std::in_place, std::move(release)) {}
    ~ReleasedAtTheEnd() {
        release_.reset();
        killSurvivors(tools);
    }
    ReleasedAtTheEnd(const ReleasedAtTheEnd&) = delete;
    ReleasedAtTheEnd& operator=(const ReleasedAtTheEnd&) = delete;

    std::vector<pid_t> tools;

private:
    std::optional<ToolRelease> release_;
};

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
    ASSERT_EQ(responseFiles().size(), 2u);

    if (wholeGroup) {
        run.sendSignalToGroup(signalNumber);
    } else {
        run.sendSignal(signalNumber);
    }
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, signalNumber) << result;
    // The note alone: the tools that the stop ended are not warned of.
    EXPECT_EQ(result.standardError, "note: index import stopped by " + TestSupport::signalName(signalNumber) + "\n")
        << result;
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

// How long tools have after a stop before they get SIGKILL, as the manual page says.
constexpr std::chrono::seconds kGracePeriod{2};

class GracePeriodTest : public SignalsTest, public testing::WithParamInterface<int> {};

TEST_P(GracePeriodTest, ToolsThatOutliveTheStopAreKilledAfterTheGracePeriod) {
    // Tools that live through every stop signal: only SIGKILL, which they cannot catch, ends them.
    const fs::path log = pathIn("signals.log");
    ReleasedAtTheEnd cleanup(pathIn("release"));
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    environment["FAKE_INDEX_IMPORT_SIGNAL_LOG"] = log.string();
    environment["FAKE_INDEX_IMPORT_WAIT_FOR"] = pathIn("never").string();
    auto run = startProgram(CORVELLE_PATH, twoTargets(), environment);
    cleanup.tools = runningTools(pathIn("records/running"), 2);
    ASSERT_EQ(cleanup.tools.size(), 2u);

    const int signalNumber = GetParam();
    const auto stopped = std::chrono::steady_clock::now();
    run.sendSignal(signalNumber);
    ASSERT_TRUE(waitUntil([&] { return run.poll().has_value(); })) << "the run waited for its tools without end";
    const auto waited = std::chrono::steady_clock::now() - stopped;
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, signalNumber) << result;
    EXPECT_GE(waited, kGracePeriod) << "the tools were not given their grace period";
    for (pid_t tool : cleanup.tools) {
        EXPECT_TRUE(logged(log, tool, signalNumber)) << "tool " << tool << " never got the stop";
        EXPECT_NE(::kill(tool, 0), 0) << "tool " << tool << " outlived the run";
    }
    EXPECT_TRUE(records().empty()); // neither tool finished
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_EQ(readFile(pidFile()), std::to_string(run.pid()));
}

INSTANTIATE_TEST_SUITE_P(Signals, GracePeriodTest, testing::Values(SIGTERM, SIGINT),
                         [](const auto& test) { return TestSupport::signalName(test.param); });

TEST_F(SignalsTest, StopSignalsAfterTheFirstReachTheToolsToo) {
    // Xcode cancels the build with SIGINT, then a later run stops this one with SIGTERM.
    const fs::path log = pathIn("signals.log");
    ReleasedAtTheEnd cleanup(pathIn("release"));
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    environment["FAKE_INDEX_IMPORT_SIGNAL_LOG"] = log.string();
    environment["FAKE_INDEX_IMPORT_WAIT_FOR"] = pathIn("release").string();
    auto run = startProgram(CORVELLE_PATH, twoTargets(), environment);
    cleanup.tools = runningTools(pathIn("records/running"), 2);
    ASSERT_EQ(cleanup.tools.size(), 2u);
    const auto allLogged = [&](int signalNumber) {
        return std::all_of(cleanup.tools.begin(), cleanup.tools.end(),
                           [&](pid_t tool) { return logged(log, tool, signalNumber); });
    };

    run.sendSignal(SIGINT);
    ASSERT_TRUE(waitUntil([&] { return allLogged(SIGINT); })) << readFile(log);
    run.sendSignal(SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return allLogged(SIGTERM); })) << "the later signal never reached the tools:\n"
                                                                 << readFile(log);
    writeFile(pathIn("release"), "");
    ASSERT_TRUE(waitUntil([&] { return run.poll().has_value(); }));
    const auto result = run.wait();
    EXPECT_FALSE(result.exited) << result;
    EXPECT_EQ(result.signal, SIGINT) << result; // the first
    EXPECT_TRUE(scratchFiles().empty());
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

// ThreadSanitizer's runtime starts a thread of its own before the driver's main, which a process
// limit of one forbids.
constexpr bool kRuntimeStartsThreads = kRuntimeWritesBeforeMain;

using ProcessLimitTest = FaultTest;

TEST_F(ProcessLimitTest, TerminationWatchThatCannotStartSaysWhyBeforeAnythingIsDone) {
    // Under a limit of one process (or thread) for its user, the driver can make no thread at all,
    // and the first it makes is the termination watch's, before the guard. Root is never held to
    // the limit, so as root the run goes through setpriv as "nobody", who may write where the run
    // would; bash sets the limit (dash's ulimit has no -u) and becomes the driver.
    if (kRuntimeStartsThreads) GTEST_SKIP() << "ThreadSanitizer's runtime cannot start under a process limit of one";
    std::string reason;
    if (!prepareRefusableRuns(reason)) GTEST_SKIP() << reason;
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "0";
    TestSupport::Command command{"/bin/bash", {"-c", "ulimit -u 1 && exec \"$0\" \"$@\"", CORVELLE_PATH, "/execroot",
                                               filelist("list", {"a.indexstore", "T"}).string()}};
    if (runsAsAnotherUser()) command = Faults::asNobody(command);
    // LeakSanitizer's check at the end needs a thread too; there is nothing for it to find here.
    environment["ASAN_OPTIONS"] = "detect_leaks=0";
    const auto result = runProgram(command.program, command.arguments, environment);
    EXPECT_TRUE(result.exited) << result;
    EXPECT_EQ(result.exitStatus, 1) << result;
    EXPECT_EQ(result.standardError, "cannot start the termination watch: Resource temporarily unavailable");
    EXPECT_TRUE(fs::is_empty(pathIn("obj")));
    EXPECT_TRUE(records().empty());
}

} // namespace
} // namespace EndToEnd
