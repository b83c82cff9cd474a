// The pid file guard. The record of a live run is the file at the path that someone holds a lock
// on; that run gets the default termination signal through "/bin/kill", and is waited for by
// waiting for its lock, which is free exactly when the run has ended.
#include "SingleInstance.hpp"

#include "AtomicWrite.hpp"
#include "Errors.hpp"
#include "SubProcess.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <limits>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Corvelle {
namespace fs = std::filesystem;
using Platform::FileDescriptor;
namespace {

constexpr const char* kKill = "/bin/kill";

[[noreturn]] void throwCannotRead(const fs::path& path, int error) {
    throw ToolCommon::FileError("cannot read", path, error);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string readAll(int fd, const fs::path& path) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return text;
        } else if (errno != EINTR) {
            throwCannotRead(path, errno);
        }
    }
}

// flock, retried when a signal interrupts it: 0, or -1 with errno set.
int lock(int fd, int operation) noexcept {
    int result;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return result;
}

enum class Found { nothing, stale, locked };

// What is at `path`, opened into `file` when it is a regular file. A FIFO, socket or device is
// never opened, and a file swapped for one after the look is opened without blocking (O_NONBLOCK)
// and seen for what it is; a link is never followed.
Found openRecord(const fs::path& path, FileDescriptor& file) {
    struct stat atPath {};
    if (::lstat(path.c_str(), &atPath) != 0) {
        // Nothing there, or gone already: a run that ended removed it, the same as none at all.
        if (errno == ENOENT || errno == ENOTDIR) return Found::nothing;
        throwCannotRead(path, errno);
    }
    if (S_ISDIR(atPath.st_mode)) throwCannotRead(path, EISDIR);
    if (!S_ISREG(atPath.st_mode)) return Found::stale;
    file = FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT || errno == ENOTDIR) return Found::nothing;
        if (errno == ELOOP) return Found::stale; // a link now
        throwCannotRead(path, errno);
    }
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) throwCannotRead(path, errno);
    if (S_ISDIR(opened.st_mode)) throwCannotRead(path, EISDIR);
    if (!S_ISREG(opened.st_mode)) return Found::stale;
    // A shared lock is refused only while someone holds the exclusive lock of a run.
    if (lock(file.get(), LOCK_SH | LOCK_NB) == 0) return Found::stale;
    if (const int error = errno; error != EWOULDBLOCK) throw ToolCommon::FileError("cannot test the lock of", path, error);
    // Locked, but perhaps no longer the file at the path: its run removed it, another put its own.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || !sameFile(now, opened)) return Found::nothing;
    return Found::locked;
}

} // namespace

std::optional<LockedRecord> lockedRecord(const fs::path& pidFile) {
    for (;;) {
        FileDescriptor file;
        const Found found = openRecord(pidFile, file);
        if (found == Found::stale) return std::nullopt;
        if (found == Found::locked) {
            std::string text = readAll(file.get(), pidFile);
            return LockedRecord{std::move(file), std::move(text)};
        }
        // Nothing, or a record replaced while it was looked at: look once more, until nothing is
        // there at all.
        struct stat atPath {};
        if (::lstat(pidFile.c_str(), &atPath) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
    }
}

std::optional<pid_t> recordedProcessId(std::string_view text, pid_t self) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value <= 0 || value > std::numeric_limits<pid_t>::max() || value == self) return std::nullopt;
    return static_cast<pid_t>(value);
}

PidFile stopEarlierRunAndRecordThisOne(const fs::path& pidFile) {
    if (auto record = lockedRecord(pidFile)) {
        // A record that names no other process (empty, zero, negative, our own id, not a number)
        // must not reach "/bin/kill", where it could signal a whole process group; nor is it an
        // earlier run's, whatever holds its lock.
        if (const auto earlierRun = recordedProcessId(record->text, ::getpid())) {
            runSubProcess(kKill, {std::to_string(*earlierRun)}, /*ignoreStdErr=*/true);
            // Free once every descriptor of the earlier run's lock is closed: when it has ended.
            if (lock(record->file.get(), LOCK_SH) != 0) {
                const int error = errno;
                throw ToolCommon::FileError("cannot wait for the lock of", pidFile, error);
            }
        }
    }
    return PidFile(pidFile, writeLockedFileAtomically(pidFile, std::to_string(::getpid())));
}

PidFile::~PidFile() {
    if (!file_) return; // moved from
    struct stat ours {}, atPath {};
    if (::fstat(file_.get(), &ours) == 0 && ::lstat(path_.c_str(), &atPath) == 0 && sameFile(ours, atPath)) {
        ::unlink(path_.c_str()); // a failure is ignored: the record is stale once the lock is free
    }
}

} // namespace Corvelle
