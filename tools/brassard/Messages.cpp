// Writes straight to descriptor 2: no stream buffers to set up at start or flush at exit, and
// a short write or an interrupted one is continued. Error texts take the platform's reason.
#include "Messages.hpp"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace Brassard {

void writeMessage(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return; // nowhere left to report to
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

StubError::StubError(std::string text) : text_(std::move(text)) {}

StubError::StubError(std::string context, int errorNumber)
    : text_(std::move(context)), code_(errorNumber, std::generic_category()) {
    text_.append(": ").append(code_.message());
}

} // namespace Brassard
