// waitid with WNOWAIT for the wait that keeps the child, waitpid for the reap; both retried when
// a signal interrupts them. Only the first needs to look at what it was told: waitpid without
// WUNTRACED reports an end alone on every system.
#include "Wait.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/wait.h>

namespace Platform {
namespace {

// How long to wait before asking again after a report that was no end. Darwin's waitid with
// WNOWAIT may report a stopped child again at once for as long as it stays stopped; the pause
// keeps that from turning into a busy loop, and costs nothing where no child ever stops.
constexpr timespec kPauseAfterAStop{0, 10'000'000};

// The exit status, or the signal's number for a child a signal ended.
int statusOf(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return 1;
}

// Whether a waitid report's `si_code` says that the child has ended: it exited or a signal killed
// it (with a core file or not), as opposed to having stopped or continued.
bool reportsAnEnd(int code) noexcept { return code == CLD_EXITED || code == CLD_KILLED || code == CLD_DUMPED; }

} // namespace

int waitUntilEnded(pid_t child) noexcept {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (reportsAnEnd(info.si_code)) return 0;
        ::nanosleep(&kPauseAfterAStop, nullptr); // an interrupted pause only asks sooner
    }
}

Reaped reap(pid_t child) noexcept {
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) return {0, errno};
    }
    return {statusOf(waitStatus), 0, WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0};
}

} // namespace Platform
