// The fanotify group behind HeldOpens: one inode mark for opens of the folder itself, answered
// through the group's descriptor; closing that descriptor lets every open it still holds go on.
#include "HeldOpens.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <poll.h>
#include <sys/fanotify.h>
#endif

namespace fs = std::filesystem;

namespace Faults {

#if defined(__linux__)

// Makes opens of one folder wait in the kernel and tells when a given process is stuck in one.
// hold sets up the fanotify group and its mark, or returns null with `reason` filled in. openedBy
// reads the group's events, lets other processes' opens through and leaves the wanted one
// unanswered; between its calls nothing is answered, so those opens wait too. The destructor ends
// the hold by closing the group.
std::unique_ptr<HeldOpens> HeldOpens::hold(const fs::path& folder, std::string& reason) {
    if (::geteuid() != 0) {
        reason = "holding a folder's opens (fanotify) needs root; these tests run as uid " + std::to_string(::geteuid());
        return nullptr;
    }
    const int group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (group < 0) {
        reason = std::string("cannot make a fanotify group: ") + std::strerror(errno);
        return nullptr;
    }
    if (::fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str()) != 0) {
        reason = "cannot hold the opens of " + folder.string() + ": " + std::strerror(errno);
        ::close(group);
        return nullptr;
    }
    return std::unique_ptr<HeldOpens>(new HeldOpens(group));
}

bool HeldOpens::openedBy(pid_t pid, std::chrono::milliseconds limit) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit;
    for (;;) {
        // Rounded up, so that 0.4 ms left becomes a poll of 1 ms and not an early end. The
        // deadline is fixed, so other processes' opens cannot stretch the limit.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd readable{group_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        alignas(fanotify_event_metadata) char buffer[4096];
        const ssize_t length = ::read(group_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) return false;
        bool held = false;
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        // The loop goes on after a match, because other opens in the same buffer still need their
        // answer and their descriptors closed.
        for (ssize_t rest = length; FAN_EVENT_OK(event, rest); event = FAN_EVENT_NEXT(event, rest)) {
            if (event->pid == pid && (event->mask & FAN_OPEN_PERM) != 0) {
                held = true; // unanswered: the open waits until the group is closed
            } else if ((event->mask & FAN_OPEN_PERM) != 0) {
                const fanotify_response allow{event->fd, FAN_ALLOW};
                [[maybe_unused]] const ssize_t written = ::write(group_, &allow, sizeof allow);
            }
            // Closed only after the answer, which names the event by this descriptor; it came open
            // with the event and is ours to close.
            if (event->fd >= 0) ::close(event->fd);
        }
        if (held) return true;
    }
}

#else

std::unique_ptr<HeldOpens> HeldOpens::hold(const fs::path& folder, std::string& reason) {
    reason = "holding the opens of " + folder.string() + " needs Linux's fanotify, which macOS has not";
    return nullptr;
}

bool HeldOpens::openedBy(pid_t, std::chrono::milliseconds) { return false; }

#endif

HeldOpens::~HeldOpens() { ::close(group_); }

} // namespace Faults
