// The forwarded run leaves the stub's signal handling as it found it: the dispositions of the
// stop signals and the signal mask are back once the child has been reaped.
#include "SubProcess.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

extern "C" void ignoreSignal(int) {}

TEST(SubProcess, SignalHandlingIsAsItWasAfterARun) {
    struct sigaction handled {};
    handled.sa_handler = ignoreSignal;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction previousInt {}, previousHup {};
    ASSERT_EQ(::sigaction(SIGINT, &handled, &previousInt), 0);
    ASSERT_EQ(::sigaction(SIGHUP, &ignored, &previousHup), 0);
    sigset_t maskBefore, maskAfter;
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &maskBefore), 0);

    EXPECT_EQ(Brassard::runSubProcess("/bin/sh", {"-c", "exit 3"}), 3);

    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, &previousInt, &after), 0);
    EXPECT_EQ(after.sa_handler, ignoreSignal);
    ASSERT_EQ(::sigaction(SIGHUP, &previousHup, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &maskAfter), 0);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EQ(sigismember(&maskAfter, signalNumber), sigismember(&maskBefore, signalNumber)) << signalNumber;
    }
}

} // namespace
