// The pid file guard, and the protocol by which the runs on one OBJROOT agree on the newest:
//
// 1. A starting run takes the exclusive flock lock on the OBJROOT folder, for this step only: it
//    reads the record at the pid file path, puts its own, locked, in its place, and gives the run
//    it replaced, when that one is live, the default termination signal through "/bin/kill". The
//    order in which runs take this lock is the order in which they started, and the record at
//    the path is always that of the run that started last.
// 2. Without the lock, it waits until the replaced run's record lock is free: that run has ended.
//    A run stopped during this wait still waits, and ends only then (its stop waits for the
//    guard), so each run ends after the one before it, and the run that goes on finds every
//    earlier one gone.
// 3. It looks again: no other record than its own may be at the path. From here on it starts
//    each tool under the folder's shared lock, having looked once more since it took that lock
//    (NewestRun), so a newer run, which needs the exclusive lock to put its record in place, never
//    exists while one starts. A run that finds a newer record stops itself, as that run's signal would.
//
// The record of a live run is the file at the path that someone holds a lock on; a record nobody
// holds a lock on, anything that is not a regular file, and a text that names no other process are
// stale: they are replaced, and nobody is signalled. The folder's lock is never held while a run
// waits for another, so no run waits for it longer than another's step 1 or a tool's start.
#include "SingleInstance.hpp"

#include "AtomicWrite.hpp"
#include "Errors.hpp"
#include "NewestRun.hpp"
#include "SubProcess.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <limits>
#include <memory>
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
    if (lockFile(file.get(), LOCK_SH | LOCK_NB) == 0) return Found::stale;
    if (const int error = errno; error != EWOULDBLOCK) throw ToolCommon::FileError("cannot test the lock of", path, error);
    // Locked, but perhaps no longer the file at the path: its run removed it, another put its own.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || !sameFile(now, opened)) return Found::nothing;
    return Found::locked;
}

// The folder of the pid file, opened for its lock. Where it cannot be opened, the pid file cannot
// be read there either (a name too long, no permission to search), or, when the folder does not
// exist or is no folder, written; that is what is reported, naming the pid file.
FileDescriptor openFolder(const fs::path& pidFile) {
    FileDescriptor folder(::open(folderOf(pidFile).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        const int error = errno;
        throw ToolCommon::FileError(error == ENOENT || error == ENOTDIR ? "cannot write" : "cannot read", pidFile,
                                    error);
    }
    return folder;
}

// Another descriptor of the same folder, whose lock is its own (a lock belongs to an open file,
// which every copy of a descriptor shares).
FileDescriptor reopenFolder(int folder, const fs::path& pidFile) {
    FileDescriptor again(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!again) {
        const int error = errno;
        throw ToolCommon::FileError("cannot open", folderOf(pidFile), error);
    }
    return again;
}

void lockFolder(int folder, int operation, const fs::path& pidFile) {
    if (lockFile(folder, operation) != 0) {
        const int error = errno;
        throw ToolCommon::FileError("cannot lock", folderOf(pidFile), error);
    }
}

struct stat identityOf(int fd, const fs::path& path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        throw ToolCommon::FileError("cannot read the status of", path, error);
    }
    return info;
}

// Gives the run of a live record the default termination signal; false when its text names no
// other process, which must not reach "/bin/kill" (where it could signal a whole process group),
// nor is it an earlier run's, whatever holds its lock.
bool stopRecordedRun(const LockedRecord& record) {
    const auto earlierRun = recordedProcessId(record.text, ::getpid());
    if (!earlierRun) return false;
    runSubProcess(kKill, {std::to_string(*earlierRun)}, /*ignoreStdErr=*/true);
    return true;
}

// Free once every descriptor of the earlier run's lock is closed: when it has ended.
void waitUntilItHasEnded(const LockedRecord& record, const fs::path& pidFile) {
    if (lockFile(record.file.get(), LOCK_SH) != 0) {
        const int error = errno;
        throw ToolCommon::FileError("cannot wait for the lock of", pidFile, error);
    }
}

// Steps 1 to 3 of the protocol. A failure once this run's record is in place removes it again.
// With a trace, stopping an earlier run and waiting for it is its "guard" step.
PidFile recordThisRunAndStopTheEarlier(const fs::path& pidFile, RunningImports& running, RunTrace* trace) {
    FileDescriptor folder = openFolder(pidFile);
    lockFolder(folder.get(), LOCK_EX, pidFile);
    const std::optional<LockedRecord> earlier = lockedRecord(pidFile);
    PidFile own(pidFile, writeLockedFileAtomically(pidFile, std::to_string(::getpid())), std::move(folder));
    const auto stopping = trace ? trace->now() : RunTrace::Clock::time_point();
    const bool earlierIsARun = earlier && stopRecordedRun(*earlier);
    lockFolder(own.folder(), LOCK_UN, pidFile);

    if (earlierIsARun) {
        waitUntilItHasEnded(*earlier, pidFile);
        if (trace) {
            const auto pid = static_cast<std::size_t>(recordedProcessId(earlier->text, ::getpid()).value_or(0));
            trace->addStep("guard", "stop the earlier run and wait for it", stopping, trace->now(), {{"pid", pid}});
        }
    }

    auto newest = std::make_unique<NewestRun>(pidFile, reopenFolder(own.folder(), pidFile),
                                              identityOf(own.lockedFile(), pidFile));
    if (!newest->isStillNewest()) running.stopFromWithin();
    running.startOnlyWhileNewest(std::move(newest));
    return own;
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


PidFile stopEarlierRunAndRecordThisOne(const fs::path& pidFile, RunningImports& running, RunTrace* trace) {
    std::optional<PidFile> record;
    {
        // A stop meanwhile waits until the earlier run has ended.
        const WorkInProgress guard(running);
        if (guard) record.emplace(recordThisRunAndStopTheEarlier(pidFile, running, trace));
    }
    running.holdIfStopping(); // a run stopped before or during the guard ends here
    return std::move(*record);
}

PidFile::~PidFile() {
    if (!file_) return; // moved from
    // Under the folder's exclusive lock no newer run can put its record in place between the look
    // and the removal; should the lock fail, the removal is tried all the same.
    const bool locked = lockFile(folder_.get(), LOCK_EX) == 0;
    struct stat ours {}, atPath {};
    if (::fstat(file_.get(), &ours) == 0 && ::lstat(path_.c_str(), &atPath) == 0 && sameFile(ours, atPath)) {
        ::unlink(path_.c_str()); // a failure is ignored: the record is stale once the lock is free
    }
    file_.close(); // the record's lock, given up once it has gone from the path
    if (locked) lockFile(folder_.get(), LOCK_UN);
}

} // namespace Corvelle
