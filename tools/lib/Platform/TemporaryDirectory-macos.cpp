// macOS: the per-user folder under /var/folders that confstr(_CS_DARWIN_USER_TEMP_DIR) names (it
// ends in "/"), or /tmp should it not answer. Linux's twin is TemporaryDirectory-linux.cpp.
#include "TemporaryDirectory.hpp"

#include <array>
#include <unistd.h>

namespace Platform {

std::filesystem::path perUserTemporaryDirectory() {
    std::array<char, 1024> buffer{};
    const size_t length = ::confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
    if (length > 0 && length <= buffer.size()) return buffer.data();
    return "/tmp";
}

} // namespace Platform
