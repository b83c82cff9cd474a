// The version comes from the build (BRASSARD_VERSION, the project's version in the top-level
// CMakeLists.txt). Written straight to descriptor 1, as the stub's messages go to descriptor 2.
#include "OwnVersion.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace Brassard {
namespace {

constexpr std::string_view kVersionLine = "brassard " BRASSARD_VERSION "\n";

} // namespace

bool isOwnVersionQuery(const std::vector<std::string>& args) noexcept {
    return args.size() == 2 && args[1] == "--brassard-version";
}

int printOwnVersion() {
    std::string_view text = kVersionLine;
    while (!text.empty()) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot write to standard output");
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace Brassard
