// Whole files through plain descriptors (the platform library's owner and write loop), so that a
// failure reports the system's own reason with the path, and a short read is carried on to the end.
#include "Files.hpp"

#include "FileDescriptor.hpp"
#include "WriteAll.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace TestSupport {
namespace {

[[noreturn]] void throwNaming(const char* what, const fs::path& path, int errorNumber) {
    throw fs::filesystem_error(what, path, std::error_code(errorNumber, std::generic_category()));
}

std::string readOpened(int fd, const fs::path& path) {
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return bytes;
        } else if (errno != EINTR) {
            throwNaming("cannot read", path, errno);
        }
    }
}

} // namespace

fs::path writeFile(const fs::path& path, const std::string& bytes) {
    if (!path.is_absolute()) {
        throw std::invalid_argument("writeFile takes an absolute path, not \"" + path.string() + "\"");
    }
    fs::create_directories(path.parent_path());
    Platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file) throwNaming("cannot create", path, errno);
    if (const int error = Platform::writeAll(file.get(), bytes); error != 0) throwNaming("cannot write", path, error);
    if (file.close() != 0) throwNaming("cannot write", path, errno);
    return path;
}

void appendFile(const fs::path& path, const std::string& bytes) {
    Platform::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!file) throwNaming("cannot open for appending", path, errno);
    if (const int error = Platform::writeAll(file.get(), bytes); error != 0) throwNaming("cannot write", path, error);
    if (file.close() != 0) throwNaming("cannot write", path, errno);
}

std::string readFile(const fs::path& path) {
    const Platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) throwNaming("cannot open for reading", path, errno);
    return readOpened(file.get(), path);
}

std::string readFileIfPresent(const fs::path& path) {
    const Platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file && errno == ENOENT) return {};
    if (!file) throwNaming("cannot open for reading", path, errno);
    return readOpened(file.get(), path);
}

FileTimes fileTimes(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throwNaming("cannot stat", path, errno);
    return {status.st_atime, status.st_mtime};
}

void setFileTimes(const fs::path& path, FileTimes times) {
    const struct timespec values[2] = {{times.accessed, 0}, {times.modified, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), values, 0) != 0) throwNaming("cannot set the times of", path, errno);
}

} // namespace TestSupport
