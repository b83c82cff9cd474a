// Runs that can be refused permission. Root is never refused, so as root such runs go through
// setpriv as "nobody"; any other user is refused like anyone else and runs as itself.
#pragma once

#include "ChildRun.hpp"

#include <sys/types.h>

#include <string>

namespace Faults {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// The user and group id the unprivileged runs use: "nobody".
constexpr uid_t kUnprivilegedId = 65534;

// `command` run through setpriv as "nobody", without supplementary groups.
TestSupport::Command asNobody(const TestSupport::Command& command);

// Whether refusable runs can be had here, and whether they go through setpriv as "nobody".
struct RefusableRuns {
    bool possible = true;
    bool asNobody = false;
    std::string reason; // why they cannot be had, when not `possible`
};

// The refusable runs of `what` (e.g. "the driver"): as "nobody" when running as root, which needs
// setpriv (without it they cannot be had); as they are otherwise.
RefusableRuns refusableRuns(const std::string& what);

// The reason to give when a probe run of `what` as "nobody" went wrong; `detail` says how it ended.
std::string cannotRunAsNobody(const std::string& what, const std::string& detail);

} // namespace Faults
