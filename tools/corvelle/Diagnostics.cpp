// The words of the driver's warnings and notes in one place, and their one write to standard
// error (a line is far shorter than the pipe's atomic write size, so no other line falls inside it).
#include "Diagnostics.hpp"

#include "SignalNames.hpp"
#include "WriteAll.hpp"

#include <unistd.h>

namespace Corvelle {

void writeDiagnostic(std::string_view line) noexcept { Platform::writeAll(STDERR_FILENO, line); }

std::string namedTarget(const std::optional<std::string>& targetPathOverride) {
    if (!targetPathOverride || targetPathOverride->empty()) return std::string(kNoTargetPathOverride);
    return "\"" + *targetPathOverride + "\"";
}

std::string failedImportWarning(const std::optional<std::string>& targetPathOverride, const ChildEnd& end) {
    const std::string how = end.signal != 0 ? "was ended by " + signalName(end.signal)
                                            : "exited with status " + std::to_string(end.exitStatus);
    return "warning: index import for " + namedTarget(targetPathOverride) + " failed: the index import tool " +
           how + ", so the index may be out of date for it\n";
}

std::string stopNote(int signalNumber) { return "note: index import stopped by " + signalName(signalNumber) + "\n"; }

std::string traceWarning(const std::string& path, std::string_view reason) {
    return "warning: cannot write the trace \"" + path + "\": " + std::string(reason) + "\n";
}

} // namespace Corvelle
