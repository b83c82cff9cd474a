// Runs one program to its end with the stub's own standard streams, environment and working
// directory, and returns how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brassard {

// Starts `executable` (no search on PATH) with `args` as its arguments after its own path,
// waits for it and returns its exit status, or the signal's number for a child a signal ended.
// Fails with std::system_error naming `executable` when it cannot be started.
std::int32_t runSubProcess(const std::string& executable, const std::vector<std::string>& args);

} // namespace brassard
