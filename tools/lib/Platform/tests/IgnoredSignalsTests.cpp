// The two signals that would end a process whose write cannot be done are ignored, and no other.
#include "IgnoredSignals.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(IgnoredSignals, OnlyBrokenPipeAndFileSizeLimitAreIgnored) {
    Platform::ignoreSignalsThatHideWriteErrors();
    const struct {
        int signalNumber;
        bool ignored;
    } cases[] = {{SIGPIPE, true}, {SIGXFSZ, true}, {SIGINT, false}, {SIGTERM, false}, {SIGUSR1, false}};
    for (const auto& c : cases) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(c.signalNumber, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler == SIG_IGN, c.ignored) << c.signalNumber;
    }
}

} // namespace
