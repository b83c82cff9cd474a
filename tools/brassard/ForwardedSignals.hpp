// The stop signals that the stub passes on to the compiler it forwards a compile step to, so that
// a cancelled build (Xcode's SIGINT) ends the compiler too instead of leaving it to run on alone.
#pragma once

#include <csignal>
#include <iterator>
#include <sys/types.h>

namespace Brassard {

// While it lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught and sent on to the child named by
// `forwardTo`; one that was ignored on entry stays ignored (nohup, a background job). The signals
// are blocked from its start until the child is named and again from `stopForwarding`, so that none
// is lost while the child is being started and none can reach a process id that the system has
// given to another process once the child is reaped: name the child once it is started, and stop
// forwarding once it has ended but before it is reaped. A signal that comes after that is dropped,
// as the compiler it was meant for has ended. At its end the dispositions and the mask it found are
// restored. The stub has one flow of control; only one of these may live at a time.
class ForwardedSignals {
public:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

    ForwardedSignals();
    ~ForwardedSignals();
    ForwardedSignals(const ForwardedSignals&) = delete;
    ForwardedSignals& operator=(const ForwardedSignals&) = delete;

    void forwardTo(pid_t child) noexcept;
    void stopForwarding() noexcept;

private:
    void restore() noexcept;

    sigset_t previousMask_{};
    struct sigaction previousActions_[std::size(kSignals)] {};
    bool installed_[std::size(kSignals)]{};
};

} // namespace Brassard
