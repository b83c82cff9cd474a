// The single-instance guard: a starting run stops the earlier run that holds the lock on the pid
// file, waits until it has gone, and records its own process id there, locked, for the next run.
#pragma once

#include "FileDescriptor.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Corvelle {

// This run's record at the pid file path: the file holds exactly the decimal process id, and the
// run holds an exclusive flock lock on it from before it appears at the path until the object
// ends (or the process does, whatever ends it: the descriptor is never inherited by a child). At
// its end the file is removed if it is still the one at the path, then the lock is given up.
class PidFile {
public:
    PidFile(std::filesystem::path path, Platform::FileDescriptor lockedFile) noexcept
        : path_(std::move(path)), file_(std::move(lockedFile)) {}
    ~PidFile();
    PidFile(PidFile&&) = default;
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

private:
    std::filesystem::path path_;
    Platform::FileDescriptor file_;
};

// Stops the run whose locked record is at `pidFile`, if any, waits until its lock is free (it has
// ended), and puts this run's locked record in its place. Throws when a record cannot be read or
// locked, "/bin/kill" cannot be started, or this run's record cannot be written.
PidFile stopEarlierRunAndRecordThisOne(const std::filesystem::path& pidFile);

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
