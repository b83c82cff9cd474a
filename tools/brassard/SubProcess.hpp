// Runs one program to its end with the stub's own standard streams, environment and working
// directory, the stop signals passed on to it, and returns how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Brassard {

// Starts `program` (no search on PATH) with `arguments` after its own path, waits for it and
// returns its exit status, or the signal's number for a child a signal ended; a compiler that
// stops and is continued is waited through. Fails with StubError naming `program` when it
// cannot be started. While it runs, SIGINT, SIGTERM, SIGHUP and SIGQUIT sent to the stub are passed
// on to it (see ForwardedSignals).
std::int32_t runSubProcess(const std::string& program, const std::vector<std::string>& arguments);

} // namespace Brassard
