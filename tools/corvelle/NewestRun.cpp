// The newest-run check: the shared lock is taken, and the path looked at (fstatat in the locked
// folder against this run's own record), when the first thread enters; given up when the last leaves.
#include "NewestRun.hpp"

#include "Errors.hpp"

#include <cerrno>
#include <fcntl.h>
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
    : pidFile_(std::move(pidFile)), pidFileName_(pidFile_.filename().native()), folder_(std::move(folder)),
      device_(ownRecord.st_dev), inode_(ownRecord.st_ino) {}

bool NewestRun::anotherRecordIsAtThePath() const noexcept {
    struct stat atPath {};
    return ::fstatat(folder_.get(), pidFileName_.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) == 0 &&
           (atPath.st_dev != device_ || atPath.st_ino != inode_);
}

// One more thread in, without the mutex, while another holds the lock: the count only goes from
// 0 to 1 (the lock taken) and from 1 to 0 (given up) under the mutex.
bool NewestRun::enterWhileHeld() noexcept {
    std::size_t entered = entered_.load(std::memory_order_acquire);
    while (entered > 0) {
        if (entered_.compare_exchange_weak(entered, entered + 1, std::memory_order_acquire)) return true;
    }
    return false;
}

bool NewestRun::leaveWhileOthersStay() noexcept {
    std::size_t entered = entered_.load(std::memory_order_relaxed);
    while (entered > 1) {
        if (entered_.compare_exchange_weak(entered, entered - 1, std::memory_order_release)) return true;
    }
    return false;
}

bool NewestRun::enter() {
    if (enterWhileHeld()) return true;
    const std::lock_guard lock(mutex_);
    if (superseded_) return false;
    // Another thread may have taken the lock meanwhile; under the mutex the count cannot drop to 0.
    if (entered_.load(std::memory_order_relaxed) > 0) {
        entered_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    if (lockFile(folder_.get(), LOCK_SH) != 0) {
        const int error = errno;
        throw ToolCommon::FileError("cannot lock", folderOf(pidFile_), error);
    }
    if (anotherRecordIsAtThePath()) {
        superseded_ = true;
        lockFile(folder_.get(), LOCK_UN);
        return false;
    }
    entered_.store(1, std::memory_order_release);
    return true;
}

void NewestRun::leave() noexcept {
    if (leaveWhileOthersStay()) return;
    const std::lock_guard lock(mutex_);
    if (entered_.fetch_sub(1, std::memory_order_acq_rel) == 1) lockFile(folder_.get(), LOCK_UN);
}

bool NewestRun::isStillNewest() {
    if (!enter()) return false;
    leave();
    return true;
}

} // namespace Corvelle
