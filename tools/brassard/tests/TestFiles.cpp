// Helpers for the stub's tests; failures throw so that a broken fixture fails the test loudly.
#include "TestFiles.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace Brassard::testing {

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // One test covers both the open and the write: a stream that failed to open stays failed
    // through the insertion.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream contents;
    // An empty file inserts no characters, which sets failbit on `contents`, but str() still
    // returns the empty string.
    contents << in.rdbuf();
    return contents.str();
}

bool exists(const std::string& path) {
    struct stat status {};
    // lstat looks at a link itself, so a dangling link exists here; any lstat error counts as
    // absence.
    return ::lstat(path.c_str(), &status) == 0;
}

FileTimes fileTimes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category(), "stat " + path);
    return {status.st_atime, status.st_mtime};
}

void setFileTimes(const std::string& path, FileTimes times) {
    // utimensat takes the access time first. With zero nanoseconds, the whole seconds that
    // fileTimes reads back equal those set.
    const struct timespec values[2] = {{times.accessed, 0}, {times.modified, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), values, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat " + path);
    }
}

} // namespace Brassard::testing
