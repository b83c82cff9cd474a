// One write(2) (or pwrite(2)) after another until nothing is left; only the write and errno are
// used, so that the loop may run in a signal handler too.
#include "WriteAll.hpp"

#include <cerrno>
#include <unistd.h>

namespace Platform {

int writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int writeAllAt(int fd, std::string_view bytes, off_t offset) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return 0;
}

} // namespace Platform
