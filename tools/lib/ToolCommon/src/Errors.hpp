// The error values that tools raise for conditions they cannot recover from, and their texts.
// All travel upward unchanged as exceptions; each program's top level reports `what()` once.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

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

// A failed call to the platform: "<context>: <reason>", the reason being the platform's own text
// for the error number (strerror's), the words around it ours, so that every C++ library gives
// the same text.
class SystemError : public std::exception {
public:
    SystemError(std::string context, std::error_code code);
    // `errorNumber` is an errno value.
    SystemError(std::string context, int errorNumber);

    const std::string& context() const noexcept { return context_; }
    std::error_code code() const noexcept { return code_; }
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

protected:
    SystemError(std::string context, std::error_code code, std::string description);

private:
    std::string context_;
    std::error_code code_;
    std::string description_;
};

// A failed file operation on one path: "filesystem error: <context>: <reason> [<path>]", the path
// as it was given (an empty one as "[]"); without a path, no brackets.
class FileError : public SystemError {
public:
    FileError(std::string context, std::filesystem::path path, std::error_code code);
    // `errorNumber` is an errno value.
    FileError(std::string context, std::filesystem::path path, int errorNumber);
    // A failure that concerns no path (the working directory that cannot be found, for one).
    FileError(std::string context, std::error_code code);

    const std::filesystem::path& path() const noexcept { return path_; }

private:
    std::filesystem::path path_;
};

// The address that ends every precondition failure (a build-time setting).
std::string_view issueTrackerURL() noexcept;

} // namespace ToolCommon
