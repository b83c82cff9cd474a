// A started tool's guard: while registered, a stop reaches the tool; every path reaps it, so its
// process id is never left to be recycled while the run could still signal it.
#include "RunningImports.hpp"
#include "SubProcess.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

bool isReaped(pid_t child) { return ::waitpid(child, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(RunningToolTest, WaitGivesTheStatusAndReaps) {
    Corvelle::RunningImports running;
    const pid_t child = Corvelle::startSubProcess("/bin/sh", {"-c", "exit 3"}, /*ignoreStdErr=*/false);
    Corvelle::RunningTool tool(running, child);
    const Corvelle::ChildEnd end = tool.wait();
    EXPECT_EQ(end.exitStatus, 3);
    EXPECT_EQ(end.signal, 0);
    EXPECT_TRUE(isReaped(child));
}

TEST(RunningToolTest, EndingWithoutAWaitStillReaps) {
    Corvelle::RunningImports running;
    const pid_t child = Corvelle::startSubProcess("/bin/sh", {"-c", "exit 0"}, /*ignoreStdErr=*/false);
    { const Corvelle::RunningTool tool(running, child); }
    EXPECT_TRUE(isReaped(child));
}

TEST(RunningToolTest, AStopSignalsARegisteredTool) {
    Corvelle::RunningImports running;
    Corvelle::RunningTool tool(running, Corvelle::startSubProcess("/bin/sleep", {"60"}, /*ignoreStdErr=*/false));
    running.stop(SIGTERM); // no import is counted, so it returns once the tools are signalled
    EXPECT_EQ(tool.wait().signal, SIGTERM);
}

} // namespace
