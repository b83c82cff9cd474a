// Writes straight to descriptor 2: no stream buffers to set up at start or flush at exit, and
// a short write or an interrupted one is continued. Error texts take the platform's reason.
#include "Messages.hpp"

#include "WriteAll.hpp"

#include <unistd.h>
#include <utility>

namespace Brassard {

void writeMessage(std::string_view text) noexcept {
    // A failure leaves nowhere to report it to.
    static_cast<void>(Platform::writeAll(STDERR_FILENO, text));
}

StubError::StubError(std::string text) : text_(std::move(text)) {}

StubError::StubError(std::string context, int errorNumber)
    : text_(std::move(context)), code_(errorNumber, std::generic_category()) {
    text_.append(": ").append(code_.message());
}

} // namespace Brassard
