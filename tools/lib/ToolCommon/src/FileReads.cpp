// pread with its retry: the one definition of the line reader's reads at an offset. Nothing else
// is defined here, so that a test build that defines readAt itself never links this file.
#include "FileReads.hpp"

#include <cerrno>
#include <unistd.h>

namespace ToolCommon {

ssize_t readAt(int fd, char* buffer, std::size_t size, std::size_t offset) noexcept {
    ssize_t count;
    while ((count = ::pread(fd, buffer, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    return count;
}

} // namespace ToolCommon
