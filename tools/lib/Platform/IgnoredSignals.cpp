// Two dispositions set once at start, before any other thread exists, so that every thread
// of the process has them.
#include "IgnoredSignals.hpp"

#include <csignal>

namespace Platform {

constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

void ignoreSignalsThatHideWriteErrors() noexcept {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signalNumber : kIgnored) ::sigaction(signalNumber, &ignore, nullptr);
}

} // namespace Platform
