// The termination watch leaves the process's signal handling as it found it: the mask and the
// dispositions are restored at its end, and signals other than the stop signals are never taken;
// asked whether a stop came, it answers as often as it is asked.
#include "TerminationWatch.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>

namespace {

bool isBlocked(int signalNumber) {
    sigset_t mask;
    EXPECT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    return sigismember(&mask, signalNumber) == 1;
}

void setBlocked(int signalNumber, bool blocked) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signalNumber);
    ASSERT_EQ(::pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &signals, nullptr), 0);
}

volatile std::sig_atomic_t deliveredSIGUSR2 = 0;
extern "C" void countSIGUSR2(int) { deliveredSIGUSR2 = deliveredSIGUSR2 + 1; }

TEST(TerminationWatchTest, RestoresTheSignalMaskItFound) {
    for (const bool blockedOnEntry : {true, false}) {
        setBlocked(SIGTERM, blockedOnEntry);
        {
            Corvelle::RunningImports running;
            const Corvelle::TerminationWatch watch(running);
            EXPECT_TRUE(isBlocked(SIGTERM)); // inherited by the threads that run imports
        }
        EXPECT_EQ(isBlocked(SIGTERM), blockedOnEntry);
    }
    setBlocked(SIGTERM, false);
}

TEST(TerminationWatchTest, RestoresTheDispositionItFound) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    {
        Corvelle::RunningImports running;
        const Corvelle::TerminationWatch watch(running);
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &during), 0);
        EXPECT_NE(during.sa_handler, SIG_IGN); // a later run's stop must reach the run
    }
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, &previous, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

TEST(TerminationWatchTest, StopSignalsOtherThanTerminationKeepAnIgnoredDisposition) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    struct sigaction previousHup {}, previousInt {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previousHup), 0);
    ASSERT_EQ(::sigaction(SIGINT, &byDefault, &previousInt), 0);
    {
        Corvelle::RunningImports running;
        const Corvelle::TerminationWatch watch(running);
        struct sigaction during {};
        ASSERT_EQ(::sigaction(SIGHUP, nullptr, &during), 0);
        EXPECT_EQ(during.sa_handler, SIG_IGN); // as under nohup
        ASSERT_EQ(::sigaction(SIGINT, nullptr, &during), 0);
        EXPECT_NE(during.sa_handler, SIG_DFL); // taken over, as it was not ignored
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    ASSERT_EQ(::sigaction(SIGHUP, &previousHup, nullptr), 0);
    ASSERT_EQ(::sigaction(SIGINT, &previousInt, nullptr), 0);
}

TEST(TerminationWatchTest, OtherSignalsReachTheirOwnHandlers) {
    struct sigaction count {};
    count.sa_handler = countSIGUSR2;
    sigemptyset(&count.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &count, &previous), 0);
    deliveredSIGUSR2 = 0;
    {
        Corvelle::RunningImports running;
        const Corvelle::TerminationWatch watch(running);
        EXPECT_FALSE(isBlocked(SIGUSR2));
        // A signal sent to this thread, unblocked here, is delivered before pthread_kill returns.
        ASSERT_EQ(::pthread_kill(::pthread_self(), SIGUSR2), 0);
        EXPECT_EQ(deliveredSIGUSR2, 1);
    }
    EXPECT_EQ(deliveredSIGUSR2, 1);
    ASSERT_EQ(::sigaction(SIGUSR2, &previous, nullptr), 0);
}

TEST(TerminationWatchTest, AskedWhetherStoppedItReturnsAsOftenAsNoStopHasCome) {
    Corvelle::RunningImports running;
    Corvelle::TerminationWatch watch(running);
    for (int asked = 0; asked < 3; ++asked) watch.holdIfStopped();
    EXPECT_TRUE(isBlocked(SIGTERM));
}

TEST(TerminationWatchTest, OnlyOneWatchLivesAtATime) {
    Corvelle::RunningImports running;
    const Corvelle::TerminationWatch watch(running);
    EXPECT_THROW(Corvelle::TerminationWatch second(running), std::logic_error);
    EXPECT_TRUE(isBlocked(SIGTERM)); // the refused watch changed nothing
}

} // namespace
