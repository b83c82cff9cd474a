// Composes the description texts of the library's error values.
// The issue-tracker address comes from the build (TOOLCOMMON_ISSUE_TRACKER_URL).
#include "Errors.hpp"

namespace ToolCommon {
namespace {

// "<context>: <reason>": the platform's text for the error inside, our words around it.
std::string systemDescription(const std::string& context, std::error_code code) {
    // With context "cannot open" and ENOENT this gives "cannot open: No such file or directory".
    return context + ": " + code.message();
}

} // namespace

std::string_view issueTrackerURL() noexcept { return TOOLCOMMON_ISSUE_TRACKER_URL; }

// The body reads the members because `message` has already been moved from. The whole text is
// built once here, so `what()` can be noexcept and return a pointer that lives as long as the
// error.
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

// `context` is copied, not moved: the same call also reads it for the description, and the order
// in which arguments are evaluated is unspecified.
SystemError::SystemError(std::string context, std::error_code code)
    : SystemError(context, code, systemDescription(context, code)) {}

SystemError::SystemError(std::string context, int errorNumber)
    : SystemError(std::move(context), std::error_code(errorNumber, std::generic_category())) {}

// Stores the description as given, which lets FileError put its own words around the text.
SystemError::SystemError(std::string context, std::error_code code, std::string description)
    : context_(std::move(context)), code_(code), description_(std::move(description)) {}

// The base is initialized before `path_`, so `path` is still whole when the description reads it.
FileError::FileError(std::string context, std::filesystem::path path, std::error_code code)
    : SystemError(context, code, "filesystem error: " + systemDescription(context, code) + " [" + path.native() + "]"),
      path_(std::move(path)) {}

FileError::FileError(std::string context, std::filesystem::path path, int errorNumber)
    : FileError(std::move(context), std::move(path), std::error_code(errorNumber, std::generic_category())) {}

// `path_` stays empty, as it does for an empty path; only the missing "[]" tells the two apart.
FileError::FileError(std::string context, std::error_code code)
    : SystemError(context, code, "filesystem error: " + systemDescription(context, code)) {}

} // namespace ToolCommon
