// The handler sends the signal straight on to the child (kill is safe in a handler; the stub has
// no other thread to hand it to, unlike the driver's termination watch, which is this file's twin).
#include "ForwardedSignals.hpp"

#include "Messages.hpp"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <string>

namespace Brassard {
namespace {

// The child that gets the signals; 0 while there is none. A handler can reach nothing but a global.
std::atomic<pid_t> forwardedChild{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the signal handler reads it");

sigset_t forwardedSignals() noexcept {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : ForwardedSignals::kSignals) sigaddset(&signals, signalNumber);
    return signals;
}

extern "C" void forwardSignal(int signalNumber) {
    const int savedErrno = errno;
    if (const pid_t child = forwardedChild.load(); child > 0) ::kill(child, signalNumber);
    errno = savedErrno;
}

void block(const sigset_t& signals) noexcept { ::sigprocmask(SIG_BLOCK, &signals, nullptr); }

} // namespace

ForwardedSignals::ForwardedSignals() {
    const sigset_t signals = forwardedSignals();
    // The stub has one thread, so the process's mask is that thread's.
    if (::sigprocmask(SIG_BLOCK, &signals, &previousMask_) != 0) {
        const int error = errno;
        throw StubError("cannot block the stop signals", error);
    }
    for (std::size_t i = 0; i < std::size(ForwardedSignals::kSignals); ++i) {
        const int signalNumber = ForwardedSignals::kSignals[i];
        struct sigaction action {};
        action.sa_handler = forwardSignal;
        action.sa_mask = signals;
        // No SA_RESTART: the wait returns early instead and is retried, which some runtimes need
        // before they run a handler they have deferred (ThreadSanitizer's does).
        action.sa_flags = 0;
        if (::sigaction(signalNumber, nullptr, &previousActions_[i]) != 0 ||
            (previousActions_[i].sa_handler != SIG_IGN && ::sigaction(signalNumber, &action, nullptr) != 0)) {
            const int error = errno;
            restore();
            throw StubError("cannot forward signal " + std::to_string(signalNumber), error);
        }
        installed_[i] = previousActions_[i].sa_handler != SIG_IGN;
    }
}

ForwardedSignals::~ForwardedSignals() {
    stopForwarding();
    restore();
}

void ForwardedSignals::forwardTo(pid_t child) noexcept {
    forwardedChild = child;
    // Signals that came while the child was being started are delivered now, and sent on.
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

void ForwardedSignals::stopForwarding() noexcept {
    block(forwardedSignals());
    forwardedChild = 0;
}

void ForwardedSignals::restore() noexcept {
    // Still blocked here: a pending signal is dropped by the ignored disposition before the one
    // found on entry is back, so that it cannot end the stub after its compiler has ended.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < std::size(ForwardedSignals::kSignals); ++i) {
        if (!installed_[i]) continue;
        ::sigaction(ForwardedSignals::kSignals[i], &ignore, nullptr);
        ::sigaction(ForwardedSignals::kSignals[i], &previousActions_[i], nullptr);
        installed_[i] = false;
    }
    ::sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
}

} // namespace Brassard
