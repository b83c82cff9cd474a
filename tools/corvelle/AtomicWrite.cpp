// The atomic write: mkostemp beside the file (so the rename stays within one file system), every
// byte written, the descriptor closed with its result checked, and the rename.
#include "AtomicWrite.hpp"

#include "Errors.hpp"
#include "WriteAll.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace Corvelle {
namespace fs = std::filesystem;
using Platform::FileDescriptor;
namespace {

[[noreturn]] void throwFileError(const std::string& path, int error) {
    throw ToolCommon::FileError("cannot write", fs::path(path), error);
}

// The hidden sibling's template: "." before the last component, ".XXXXXX" after it, joined as
// text (the same name as the folder / ("." + name) would be, without a path's parse and copies).
std::string siblingTemplate(const std::string& path) {
    const std::size_t nameStart = path.rfind('/') + 1; // 0 for a bare name
    std::string name;
    name.reserve(path.size() + 8);
    name.append(path, 0, nameStart).append(".").append(path, nameStart).append(".XXXXXX");
    return name;
}

// The hidden sibling while it is being filled; removed at its end unless it was renamed.
class Sibling {
public:
    explicit Sibling(const std::string& path) : name_(siblingTemplate(path)) {
        file_ = FileDescriptor(::mkostemp(name_.data(), O_CLOEXEC));
        if (!file_) throwFileError(path, errno);
    }
    ~Sibling() {
        if (!renamed_) ::unlink(name_.c_str());
    }
    Sibling(const Sibling&) = delete;
    Sibling& operator=(const Sibling&) = delete;

    int fd() const noexcept { return file_.get(); }
    FileDescriptor& file() noexcept { return file_; }
    // rename's result: 0, or -1 with errno set.
    int renameOnto(const std::string& path) noexcept {
        const int result = ::rename(name_.c_str(), path.c_str());
        renamed_ = result == 0;
        return result;
    }

private:
    std::string name_;
    FileDescriptor file_;
    bool renamed_ = false;
};

void writeAll(int fd, std::string_view contents, const std::string& path) {
    if (const int error = Platform::writeAll(fd, contents)) throwFileError(path, error);
}

} // namespace

void writeFileAtomically(const std::string& path, std::string_view contents) {
    Sibling sibling(path);
    writeAll(sibling.fd(), contents, path);
    // A failed close can mean lost data, so it fails the write as a failed rename does.
    if (sibling.file().close() != 0 || sibling.renameOnto(path) != 0) throwFileError(path, errno);
}

FileDescriptor writeLockedFileAtomically(const fs::path& path, std::string_view contents) {
    Sibling sibling(path.native());
    writeAll(sibling.fd(), contents, path.native());
    // Nobody else knows the new file yet, so the lock is had at once.
    if (::flock(sibling.fd(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        throw ToolCommon::FileError("cannot lock", path, error);
    }
    if (sibling.renameOnto(path.native()) != 0) throwFileError(path.native(), errno);
    return std::move(sibling.file());
}

} // namespace Corvelle
