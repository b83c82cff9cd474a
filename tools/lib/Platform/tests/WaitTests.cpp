// Waiting for a child: only its end ends the wait, and the wait leaves it for the reap, which
// gives its exit code or the signal's number. A real child that stops itself and is continued
// shows the wait on this system; a stand-in for waitid that first reports the child stopped and
// continued, as Darwin's does even when only ends are asked for, shows the loop that macOS needs.
#include "Spawn.hpp"
#include "Wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <dlfcn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

// While `reportsLeft` is above 0, the stand-in answers a wait for `reportedChild` with a report
// that the child has stopped or, every other time, continued, and counts the report off.
std::atomic<pid_t> reportedChild{0};
std::atomic<int> reportsLeft{0};

} // namespace

extern "C" int waitid(idtype_t idType, id_t id, siginfo_t* info, int options) {
    static auto* const library =
        reinterpret_cast<int (*)(idtype_t, id_t, siginfo_t*, int)>(::dlsym(RTLD_NEXT, "waitid"));
    const pid_t child = reportedChild;
    if (idType == P_PID && child != 0 && id == static_cast<id_t>(child) && reportsLeft > 0) {
        const int left = reportsLeft--;
        *info = siginfo_t{};
        info->si_signo = SIGCHLD;
        info->si_pid = child;
        info->si_code = left % 2 == 0 ? CLD_STOPPED : CLD_CONTINUED;
        info->si_status = left % 2 == 0 ? SIGSTOP : SIGCONT;
        return 0;
    }
    return library(idType, id, info, options);
}

namespace {

using Platform::StandardError;

pid_t startScript(const std::string& script) {
    const Platform::Spawned spawned = Platform::spawn("/bin/sh", {"-c", script}, StandardError::inherited);
    EXPECT_EQ(spawned.error, 0) << script;
    return spawned.child;
}

// Whether `child` has ended and is still there to be reaped.
bool endedUnreaped(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

TEST(Wait, AChildThatStopsAndIsContinuedIsWaitedForUntilItExits) {
    const pid_t child = startScript("kill -STOP $$; exit 7");
    ASSERT_GT(child, 0);
    siginfo_t stopped{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &stopped, WSTOPPED), 0);
    ASSERT_EQ(stopped.si_code, CLD_STOPPED);

    std::atomic<bool> continued{false};
    std::thread continuer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the wait below has begun by then
        continued = true;
        ::kill(child, SIGCONT);
    });
    EXPECT_EQ(Platform::waitUntilEnded(child), 0);
    EXPECT_TRUE(continued) << "the wait ended while the child was stopped";
    continuer.join();
    EXPECT_TRUE(endedUnreaped(child));
    const Platform::Reaped reaped = Platform::reap(child);
    EXPECT_EQ(reaped.error, 0);
    EXPECT_EQ(reaped.status, 7);
}

TEST(Wait, ReportsThatTheChildStoppedOrContinuedAreWaitedThrough) {
    const pid_t child = startScript("exit 5");
    ASSERT_GT(child, 0);
    reportedChild = child;
    reportsLeft = 4; // stopped, continued, stopped, continued
    EXPECT_EQ(Platform::waitUntilEnded(child), 0);
    EXPECT_EQ(reportsLeft, 0) << "the wait ended at a report that the child had stopped or continued";
    reportedChild = 0;
    EXPECT_TRUE(endedUnreaped(child));
    EXPECT_EQ(Platform::reap(child).status, 5);
}

TEST(Wait, TheReapGivesTheExitCodeOrTheSignalsNumber) {
    const struct {
        const char* script;
        int status;
        int signal;
    } cases[] = {{"exit 0", 0, 0},   {"exit 3", 3, 0}, {"exit 255", 255, 0}, {"exit 9", 9, 0},
                 {"kill -KILL $$", SIGKILL, SIGKILL}, {"kill -TERM $$", SIGTERM, SIGTERM}};
    for (const auto& c : cases) {
        const pid_t child = startScript(c.script);
        ASSERT_GT(child, 0);
        EXPECT_EQ(Platform::waitUntilEnded(child), 0) << c.script;
        const Platform::Reaped reaped = Platform::reap(child);
        EXPECT_EQ(reaped.error, 0) << c.script;
        EXPECT_EQ(reaped.status, c.status) << c.script;
        EXPECT_EQ(reaped.signal, c.signal) << c.script;
    }
}

TEST(Wait, ANonChildGivesTheErrorNumber) {
    // The parent of the test process is no child of it.
    EXPECT_EQ(Platform::waitUntilEnded(::getppid()), ECHILD);
    const Platform::Reaped reaped = Platform::reap(::getppid());
    EXPECT_EQ(reaped.error, ECHILD);
    EXPECT_EQ(reaped.status, 0);
}

} // namespace
