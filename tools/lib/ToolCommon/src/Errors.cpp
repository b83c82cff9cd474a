// Composes the description texts of the library's error values.
// The issue-tracker address comes from the build (TOOLCOMMON_ISSUE_TRACKER_URL).
#include "Errors.hpp"

namespace ToolCommon {

std::string_view issueTrackerURL() noexcept { return TOOLCOMMON_ISSUE_TRACKER_URL; }

PreconditionError::PreconditionError(std::string message, std::string_view file, std::uint64_t line)
    : message_(std::move(message)), file_(file), line_(line) {
    description_ = "Internal precondition failure:\n";
    description_ += file_;
    description_ += ':';
    description_ += std::to_string(line_);
    description_ += ": ";
    description_ += message_;
    description_ += "\nPlease file a bug report at ";
    description_ += issueTrackerURL();
}

} // namespace ToolCommon
