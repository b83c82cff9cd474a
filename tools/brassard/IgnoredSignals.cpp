// Two dispositions set once at start; a failure to set one leaves the signal's default action,
// which is the behaviour without this step, so it is not reported.
// Twin of the driver's IgnoredSignals.cpp, not shared as the stub links nothing of the driver's.
#include "IgnoredSignals.hpp"

#include <csignal>

namespace Brassard {

constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

void ignoreSignalsThatHideWriteErrors() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signalNumber : kIgnored) ::sigaction(signalNumber, &ignore, nullptr);
}

} // namespace Brassard
