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
    pid_t child = 0;
    Corvelle::RunningTool tool(running, [&] {
        return child = Corvelle::startSubProcess("/bin/sh", {"-c", "exit 3"}, /*ignoreStdErr=*/false);
    });
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool.wait(), 3);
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

TEST(RunningToolTest, AStopSignalsARegisteredTool) {
    Corvelle::RunningImports running;
    Corvelle::RunningTool tool(running, [] { return Corvelle::startSubProcess("/bin/sleep", {"60"}, /*ignoreStdErr=*/false); });
    running.stop(SIGTERM);
    EXPECT_EQ(tool.wait(), SIGTERM);
}

} // namespace
