// The newest-run check: the shared lock is taken when the first thread enters and given up when
// the last one leaves, and the path is looked at (lstat against this run's own record) on every entry.
#include "NewestRun.hpp"

#include "Errors.hpp"

#include <cerrno>
#include <sys/file.h>

namespace Corvelle {

int lockFile(int fd, int operation) noexcept {
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result;
}

std::filesystem::path folderOf(const std::filesystem::path& pidFile) {
    const std::filesystem::path folder = pidFile.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

NewestRun::NewestRun(std::filesystem::path pidFile, Platform::FileDescriptor folder,
                     const struct stat& ownRecord) noexcept
    : pidFile_(std::move(pidFile)), folder_(std::move(folder)), device_(ownRecord.st_dev), inode_(ownRecord.st_ino) {}

bool NewestRun::anotherRecordIsAtThePath() const noexcept {
    struct stat atPath {};
    return ::lstat(pidFile_.c_str(), &atPath) == 0 && (atPath.st_dev != device_ || atPath.st_ino != inode_);
}

bool NewestRun::enter() {
    const std::lock_guard lock(mutex_);
    if (superseded_) return false;
    if (entered_ == 0 && lockFile(folder_.get(), LOCK_SH) != 0) {
        const int error = errno;
        throw ToolCommon::FileError("cannot lock", folderOf(pidFile_), error);
    }
    if (anotherRecordIsAtThePath()) {
        superseded_ = true;
        if (entered_ == 0) lockFile(folder_.get(), LOCK_UN);
        return false;
    }
    ++entered_;
    return true;
}

void NewestRun::leave() noexcept {
    const std::lock_guard lock(mutex_);
    if (--entered_ == 0) lockFile(folder_.get(), LOCK_UN);
}

bool NewestRun::isStillNewest() {
    if (!enter()) return false;
    leave();
    return true;
}

} // namespace Corvelle
