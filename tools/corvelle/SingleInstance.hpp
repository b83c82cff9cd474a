// The single-instance guard: a starting run stops an earlier run named by the pid file, waits
// until it has gone, and records its own process id there for the next run to find.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Corvelle {

// Stops the run recorded at `pidFile`, if any, and replaces the record with this process's id.
// Throws when an existing record cannot be read, "/bin/kill" cannot be started, or the record
// cannot be written.
void stopEarlierRunAndRecordThisOne(const std::filesystem::path& pidFile);

// Removes the record, ignoring every failure.
void removePidFile(const std::filesystem::path& pidFile) noexcept;

// The whole text of the record at `pidFile`, or nothing when no file is there (any more). Throws
// std::filesystem::filesystem_error naming the path when something there cannot be read.
std::optional<std::string> readRecord(const std::filesystem::path& pidFile);

// The process id in a record's text, when it is a positive decimal number within range that is
// not `self`. Any other text is a stale record that names no process to stop.
std::optional<pid_t> recordedProcessId(std::string_view text, pid_t self);

} // namespace Corvelle
