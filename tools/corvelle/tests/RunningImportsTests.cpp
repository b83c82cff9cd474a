// A started tool's guard and a stop's bookkeeping: while registered, the first stop signal and
// every later one reach the tool, and SIGKILL after them; once stopping, or once a newer run is
// found, no tool starts; every path reaps, so a process id is never left to be recycled while the
// run could still signal it.
#include "RunningImports.hpp"
#include "SubProcess.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

bool isReaped(pid_t child) { return ::waitpid(child, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// A tool that ignores `ignored` (a signal list for the shell's trap) and sleeps a minute; once the
// signals are ignored, it makes the file `ready`.
std::function<pid_t()> toolIgnoring(const std::string& ignored, const std::filesystem::path& ready) {
    return [=] {
        return Corvelle::startSubProcess(
            "/bin/sh", {"-c", "trap '' " + ignored + "; : > \"$0\"; exec sleep 60", ready.string()}, /*ignoreStdErr=*/false);
    };
}

// Waits until `path` exists, for at most 20 seconds.
bool appears(const std::filesystem::path& path) {
    for (int i = 0; i < 4000; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(RunningToolTest, WaitGivesTheStatusAndReaps) {
    Corvelle::RunningImports running;
    pid_t child = 0;
    Corvelle::RunningTool tool(running, [&] {
        return child = Corvelle::startSubProcess("/bin/sh", {"-c", "exit 3"}, /*ignoreStdErr=*/false);
    });
    ASSERT_TRUE(tool);
    const Corvelle::ChildEnd end = tool.wait();
    EXPECT_EQ(end.exitStatus, 3);
    EXPECT_EQ(end.signal, 0);
    EXPECT_TRUE(isReaped(child));
}

TEST(RunningToolTest, EndingWithoutAWaitStillReaps) {
    Corvelle::RunningImports running;
    pid_t child = 0;
    {
        const Corvelle::RunningTool tool(running, [&] {
            return child = Corvelle::startSubProcess("/bin/sh", {"-c", "exit 0"}, /*ignoreStdErr=*/false);
        });
    }
    EXPECT_TRUE(isReaped(child));
}

TEST(RunningToolTest, EveryStopSignalReachesARegisteredToolAndSIGKILLComesLast) {
    struct Case {
        const char* ignored;     // by the tool
        std::vector<int> stops;  // stop signals, in order
        bool killed;             // then killTools
        int endedBy;
    };
    const Case cases[] = {
        {"", {SIGTERM}, false, SIGTERM},
        {"INT", {SIGINT, SIGTERM}, false, SIGTERM}, // the later signal reaches it
        {"INT TERM", {SIGTERM, SIGINT}, true, SIGKILL},
    };
    const TestSupport::TemporaryFolder temporary;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignored);
        const auto ready = temporary / ("ready-" + std::to_string(&c - cases));
        Corvelle::RunningImports running;
        Corvelle::RunningTool tool(running, toolIgnoring(c.ignored, ready));
        ASSERT_TRUE(tool);
        ASSERT_TRUE(appears(ready));
        for (int signalNumber : c.stops) running.stop(signalNumber);
        if (c.killed) running.killTools();
        EXPECT_EQ(tool.wait().signal, c.endedBy);
    }
}

// A tool asked for now is not started: its spawn is never called, and the tool is empty.
void expectNoToolStarts(Corvelle::RunningImports& running) {
    bool spawned = false;
    const Corvelle::RunningTool tool(running, [&] {
        spawned = true;
        return pid_t{0};
    });
    EXPECT_FALSE(tool);
    EXPECT_FALSE(spawned);
}

TEST(RunningImportsTest, OnceStoppingNoWorkBeginsAndNoToolStarts) {
    Corvelle::RunningImports running;
    running.stop(SIGINT);
    EXPECT_FALSE(running.begin());
    expectNoToolStarts(running);
}

TEST(RunningImportsTest, TheLastWorkToEndDuringAStopNotifies) {
    Corvelle::RunningImports running;
    int notified = 0;
    running.notifyWhenIdle([&] { ++notified; });
    ASSERT_TRUE(running.begin());
    running.end(); // no stop yet
    EXPECT_EQ(notified, 0);
    ASSERT_TRUE(running.begin());
    ASSERT_TRUE(running.begin());
    running.stop(SIGTERM);
    EXPECT_FALSE(running.idle());
    running.end();
    EXPECT_EQ(notified, 0);
    running.end();
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(running.idle());
}

TEST(RunningImportsTest, AStartThatFindsANewerRunStartsNothingAndStopsTheRunBySIGTERM) {
    // The run's own SIGTERM, kept pending here (a termination watch would take it) and taken after.
    sigset_t termination, previous;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &termination, &previous), 0);

    const TestSupport::TemporaryFolder temporary;
    const auto pidFile = TestSupport::writeFile(temporary / "corvelle.pid", "1");
    struct stat record {};
    ASSERT_EQ(::stat(pidFile.c_str(), &record), 0);
    Corvelle::RunningImports running;
    running.startOnlyWhileNewest(std::make_unique<Corvelle::NewestRun>(
        pidFile, Platform::FileDescriptor(::open(temporary.path().c_str(), O_RDONLY | O_CLOEXEC)), record));
    const auto newer = TestSupport::writeFile(temporary / ".newer", "2");
    ASSERT_EQ(std::rename(newer.c_str(), pidFile.c_str()), 0);

    expectNoToolStarts(running);
    EXPECT_FALSE(running.begin());

    sigset_t pending;
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGTERM), 1);
    if (sigismember(&pending, SIGTERM) == 1) {
        int taken = 0;
        EXPECT_EQ(::sigwait(&termination, &taken), 0);
    }
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
}

} // namespace
