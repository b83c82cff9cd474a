// TMPDIR or the platform's folder, and the cleaning that makes a scratch file's path one a child
// reads as it is: absolute, no "." components, no empty ones (so no trailing "/").
#include "TemporaryDirectory.hpp"

#include <cstdlib>

namespace Platform {
namespace fs = std::filesystem;

const char* temporaryDirectoryVariable() noexcept {
    const char* tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : nullptr;
}

fs::path givenTemporaryDirectory() {
    if (const char* tmpdir = temporaryDirectoryVariable()) return tmpdir;
    return perUserTemporaryDirectory();
}

fs::path temporaryDirectory(std::error_code& error) {
    const fs::path absolute = fs::absolute(givenTemporaryDirectory(), error);
    if (error) return {};
    fs::path clean;
    for (const fs::path& component : absolute) {
        if (component.empty() || component == ".") continue;
        clean /= component;
    }
    return clean;
}

} // namespace Platform
