// The driver's lines for Xcode's issue list: "warning: " and "note: " in the lowercase form that
// compilers print and Xcode recognises, each ended by a line feed and written in one write.
#pragma once

#include "SubProcess.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace Corvelle {

// Writes `line` (ended by its line feed) to standard error in one write, so that lines written by
// concurrent workers never mix; a write that fails is not reported.
void writeDiagnostic(std::string_view line) noexcept;

// What stands for a target without a path override, in a line and in the trace.
constexpr std::string_view kNoTargetPathOverride = "(no target path override)";

// How a target's import is named in a line: its override in double quotes, or
// kNoTargetPathOverride for none.
std::string namedTarget(const std::optional<std::string>& targetPathOverride);

// The warning for an import whose tool failed:
// warning: index import for "T" failed: the index import tool exited with status 3, ...
// warning: index import for (no target path override) failed: the index import tool was ended by SIGKILL, ...
std::string failedImportWarning(const std::optional<std::string>& targetPathOverride, const ChildEnd& end);

// The note a run stopped by a signal writes before it ends: "note: index import stopped by SIGTERM".
std::string stopNote(int signalNumber);

// The warning for a trace that cannot be written: warning: cannot write the trace "PATH": REASON
std::string traceWarning(const std::string& path, std::string_view reason);

} // namespace Corvelle
