// pread with its retry, and the mapping: the one definition of the line reader's access to a
// regular file. Nothing else is defined here, so that a test build that defines both itself never
// links this file.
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

std::unique_ptr<Platform::MappedFile> mapForReading(int fd, std::size_t size) noexcept {
    return Platform::MappedFile::map(fd, size);
}

} // namespace ToolCommon
