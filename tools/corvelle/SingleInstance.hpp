// The single-instance guard: of the runs started on one OBJROOT, the one that recorded itself last
// imports; it stops the run recorded before it and waits until that run, and so every earlier one,
// has gone. Each run's record, its process id in the pid file, is locked while it lives.
#pragma once

#include "FileDescriptor.hpp"
#include "RunTrace.hpp"
#include "RunningImports.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Corvelle {

// This run's record at the pid file path: the file holds exactly the decimal process id, and the
// run holds an exclusive flock lock on it from before it appears at the path until the object
// ends (or the process does, whatever ends it: the descriptor is never inherited by a child). At
// its end the file is removed if it is still the one at the path (looked at under the folder's
// exclusive lock, so that a newer run's record is never taken for it), then the lock is given up.
class PidFile {
public:
    PidFile(std::filesystem::path path, Platform::FileDescriptor lockedFile, Platform::FileDescriptor folder) noexcept
        : path_(std::move(path)), file_(std::move(lockedFile)), folder_(std::move(folder)) {}
    ~PidFile();
    PidFile(PidFile&&) = default;
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    // The record's descriptor, and one of the folder that holds it (for the folder's lock).
    int lockedFile() const noexcept { return file_.get(); }
    int folder() const noexcept { return folder_.get(); }

private:
    std::filesystem::path path_;
    Platform::FileDescriptor file_;
    Platform::FileDescriptor folder_;
};

// Puts this run's locked record at `pidFile` in place of the one there, stops the run that one
// belongs to, if it is live, and waits until that run has ended; from then on `running` starts a
// tool only while this run is the newest. The caller's termination watch, made before, lives
// meanwhile (a newer run may stop this one as soon as its record is in place): a stop signal ends
// the process by it, but only once the earlier run has ended. Throws when a record cannot be read
// or locked, "/bin/kill" cannot be started, or this run's record cannot be written. With a `trace`, the stop of an earlier run and the wait for it are one event
// in it, added before the wait stops counting as work in progress.
PidFile stopEarlierRunAndRecordThisOne(const std::filesystem::path& pidFile, RunningImports& running,
                                       RunTrace* trace = nullptr);

// An earlier run's record, read from the file at the path while a lock on it was held by someone.
struct LockedRecord {
    Platform::FileDescriptor file; // open for reading, not locked by us
    std::string text;    // the whole text, unchanged
};

// The record of a live earlier run at `pidFile`. Nothing when nothing is there (any more), and
// nothing for a stale record: a file that nobody holds a lock on (its run ended, or was killed), or
// anything that is not a regular file (a FIFO, a socket, a device, a symbolic link), which is never
// opened in a way that could block. Throws ToolCommon::FileError naming the path when
// what is there cannot be read (a folder, no permission) or its lock cannot be tested.
std::optional<LockedRecord> lockedRecord(const std::filesystem::path& pidFile);

// The process id in a record's text, when it is a positive decimal number within range that is
// not `self`. Any other text is a stale record that names no process to stop.
std::optional<pid_t> recordedProcessId(std::string_view text, pid_t self);

} // namespace Corvelle
