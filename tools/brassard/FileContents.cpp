// Whole-file reading for response files and output file maps: the size from fstat sizes the
// buffer, and reading goes on until end of file in case the file grew or the size was unknown.
#include "FileContents.hpp"

#include "FileDescriptor.hpp"
#include "Messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Brassard {
namespace {

[[noreturn]] void failReading(int error, const std::string& path, std::string_view role) {
    std::string what = "cannot read ";
    what.append(role).append(" '").append(path).append("'");
    throw StubError(std::move(what), error);
}

[[noreturn]] void failTooLarge(const std::string& path, std::string_view role) {
    std::string what = "cannot read ";
    what.append(role).append(" '").append(path).append("': larger than ");
    what.append(std::to_string(kLargestFile / (1024 * 1024))).append(" MiB");
    throw StubError(std::move(what));
}

// Owns a growing malloc'd buffer until it is handed over.
struct Growing {
    char* data = nullptr;
    std::size_t capacity = 0;
    ~Growing() { std::free(data); }

    void grow(std::size_t to, const std::string& path, std::string_view role) {
        void* grown = std::realloc(data, to);
        if (grown == nullptr) failReading(ENOMEM, path, role);
        data = static_cast<char*>(grown);
        capacity = to;
    }
};

FileBytes readContents(int fd, const std::string& path, std::string_view role) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) failReading(errno, path, role);
    if (status.st_size > 0 && static_cast<std::uintmax_t>(status.st_size) > kLargestFile) failTooLarge(path, role);

    // One byte beyond the bound, so that a file of exactly the bound's size is seen to end.
    const std::size_t limit = kLargestFile + 1;
    Growing buffer;
    buffer.grow(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096, path, role);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.capacity) {
            if (buffer.capacity == limit) failTooLarge(path, role);
            buffer.grow(std::min(2 * buffer.capacity, limit), path, role);
        }
        const ssize_t got = ::read(fd, buffer.data + used, buffer.capacity - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            failReading(errno, path, role);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    return FileBytes(std::exchange(buffer.data, nullptr), used);
}

} // namespace

FileBytes readWholeFile(const std::string& path, std::string_view role) {
    // Closed when the read ends; a failed close of a read-only descriptor loses nothing.
    const Platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) failReading(errno, path, role);

    try {
        return readContents(file.get(), path, role);
    } catch (const std::bad_alloc&) {
        failReading(ENOMEM, path, role);
    }
}

} // namespace Brassard
