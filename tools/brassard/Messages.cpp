// Writes straight to descriptor 2: no stream buffers to set up at start or flush at exit, and
// a short write or an interrupted one is continued.
#include "Messages.hpp"

#include "WriteAll.hpp"

#include <unistd.h>

namespace Brassard {

void writeMessage(std::string_view text) noexcept {
    // A failure leaves nowhere to report it to.
    static_cast<void>(Platform::writeAll(STDERR_FILENO, text));
}

} // namespace Brassard
