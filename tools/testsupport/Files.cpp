// Whole files written through plain descriptors (the platform library's owner and write loop) and
// read through streams; every failure reports the system's own reason with the path.
#include "Files.hpp"

#include "FileDescriptor.hpp"
#include "WriteAll.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace TestSupport {
namespace {

[[noreturn]] void throwNaming(const char* what, const fs::path& path, int errorNumber) {
    throw fs::filesystem_error(what, path, std::error_code(errorNumber, std::generic_category()));
}

// Opens `path` with `flags` (a new file with mode 0644), writes all of `bytes` and closes it.
void writeThrough(const fs::path& path, int flags, const std::string& bytes) {
    Platform::FileDescriptor file(::open(path.c_str(), flags | O_CLOEXEC, 0644));
    if (!file) throwNaming("cannot open for writing", path, errno);
    if (const int error = Platform::writeAll(file.get(), bytes); error != 0) throwNaming("cannot write", path, error);
    if (file.close() != 0) throwNaming("cannot write", path, errno);
}

// In blocks: a character at a time (istreambuf_iterator) made reading the large-input tests' files
// most of their time under the sanitizers.
std::string readOpened(std::ifstream& stream) {
    std::string bytes;
    char block[1 << 16];
    while (stream.read(block, sizeof block) || stream.gcount() > 0) {
        bytes.append(block, static_cast<std::size_t>(stream.gcount()));
    }
    return bytes;
}

} // namespace

fs::path writeFile(const fs::path& path, const std::string& bytes) {
    if (!path.is_absolute()) {
        throw std::invalid_argument("writeFile takes an absolute path, not \"" + path.string() + "\"");
    }
    fs::create_directories(path.parent_path());
    writeThrough(path, O_WRONLY | O_CREAT | O_TRUNC, bytes);
    return path;
}

void appendFile(const fs::path& path, const std::string& bytes) { writeThrough(path, O_WRONLY | O_APPEND, bytes); }

std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) throwNaming("cannot open for reading", path, errno);
    return readOpened(stream);
}

std::string readFileIfPresent(const fs::path& path) {
    errno = 0;
    std::ifstream stream(path, std::ios::binary);
    if (!stream && errno == ENOENT) return {};
    if (!stream) throwNaming("cannot open for reading", path, errno);
    return readOpened(stream);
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
