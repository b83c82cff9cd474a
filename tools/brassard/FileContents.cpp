// Whole-file reading for response files and output file maps: the size from fstat sizes the
// buffer, and reading goes on until end of file in case the file grew or the size was unknown.
#include "FileContents.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brassard {
namespace {

// Closes the descriptor it owns; a failed close of a read-only descriptor loses nothing.
struct Descriptor {
    int fd;
    explicit Descriptor(int value) noexcept : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void failReading(int error, const std::string& path, std::string_view role) {
    std::string what = "cannot read ";
    what.append(role).append(" '").append(path).append("'");
    throw std::system_error(error, std::generic_category(), what);
}

} // namespace

std::string readWholeFile(const std::string& path, std::string_view role) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) failReading(errno, path, role);

    struct stat status {};
    if (::fstat(file.fd, &status) != 0) failReading(errno, path, role);

    std::string contents;
    std::size_t capacity = status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) capacity *= 2;
        contents.resize(capacity);
        const ssize_t got = ::read(file.fd, contents.data() + used, capacity - used);
        if (got < 0) {
            if (errno == EINTR) continue;
            failReading(errno, path, role);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    contents.resize(used);
    return contents;
}

} // namespace brassard
