// The stub's own reports: one text on standard error, written as it stands with no line feed, and
// the error value whose text a failed run reports after "error: ". Standard output is never
// written by the stub itself.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace Brassard {

void writeMessage(std::string_view text) noexcept;

// A failure that ends the run. Its text is composed here, so that it reads the same whichever C++
// library the stub is built with.
class StubError : public std::exception {
public:
    // The whole text, as given.
    explicit StubError(std::string text);
    // "<context>: <reason>", the reason being the platform's text for `errorNumber`, an errno value.
    StubError(std::string context, int errorNumber);

    // The error number of a failed call; none for a text given whole.
    std::error_code code() const noexcept { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
    std::error_code code_;
};

} // namespace Brassard
