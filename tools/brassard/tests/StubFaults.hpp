// Tools for the stub's fault tests, on the shared fault support: runs of the real stub with their
// peak memory measured, optionally as "nobody" (root is never refused), and the names a filler leaves.
#pragma once

#include "FaultSupport.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace Brassard::testing {

// Runs the real stub with `args` after its own path, in `workingDirectory`, with PATH=/usr/bin:/bin
// only and standard input empty, through the peak-memory helper; as uid 65534 when `asNobody`, and
// with its address space limited when `addressSpaceKilobytes` is not 0.
Faults::MeasuredRun runStubMeasured(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory,
                                    bool asNobody = false, long addressSpaceKilobytes = 0);

// Whether stub runs can be refused access: as root (never refused) they must go through setpriv as
// "nobody"; as anyone else they are refused as they are. False, with the reason, when root cannot.
bool canRunRefusable(bool& asNobody, std::string& reason);

// Names below `folder`, relative to it and sorted, leaving out the fillers ("filler..." names).
std::vector<std::string> namesBesidesFillers(const std::filesystem::path& folder);

} // namespace Brassard::testing
