// The two error values that tools raise for conditions they cannot recover from, and their texts.
// Both travel upward unchanged as exceptions; each program's top level reports `what()` once.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace ToolCommon {

// A broken expectation about the environment or the input, reported with the source location
// that detected it and a request to file a bug report.
class PreconditionError : public std::exception {
public:
    // `file` is copied, so any string may be passed, a temporary too.
    PreconditionError(std::string message, std::string_view file, std::uint64_t line);

    const std::string& message() const noexcept { return message_; }
    std::string_view file() const noexcept { return file_; }
    std::uint64_t line() const noexcept { return line_; }

    // "Internal precondition failure:\n<file>:<line>: <message>\nPlease file a bug report at <url>"
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string message_;
    std::string file_;
    std::uint64_t line_;
    std::string description_;
};

// Wrong use of a tool; its description is the message, unchanged.
class UsageError : public std::exception {
public:
    explicit UsageError(std::string message) : message_(std::move(message)) {}

    const std::string& message() const noexcept { return message_; }
    const std::string& errorDescription() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// The address that ends every precondition failure (a build-time setting).
std::string_view issueTrackerURL() noexcept;

} // namespace ToolCommon
