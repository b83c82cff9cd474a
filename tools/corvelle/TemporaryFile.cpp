// Scratch-file names from the temporary folder and a random UUID; the file itself is made by
// whoever fills it.
#include "TemporaryFile.hpp"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <system_error>
#include <unistd.h>

namespace Corvelle {
namespace fs = std::filesystem;

namespace {

// The folder as an absolute path without empty or "." components, so without a trailing "/"
// (macOS's own temporary folder has one). ".." is kept: through a link it is not the parent.
fs::path absoluteAndClean(const fs::path& folder) {
    fs::path clean;
    for (const fs::path& component : fs::absolute(folder)) {
        if (component.empty() || component == ".") continue;
        clean /= component;
    }
    return clean;
}

fs::path givenTemporaryDirectory() {
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
#ifdef __APPLE__
    std::array<char, 1024> buffer{};
    const size_t length = confstr(_CS_DARWIN_USER_TEMP_DIR, buffer.data(), buffer.size());
    if (length > 0 && length <= buffer.size()) return buffer.data();
#endif
    return "/tmp";
}

} // namespace

fs::path temporaryDirectory() { return absoluteAndClean(givenTemporaryDirectory()); }

std::string randomUUID() {
    std::random_device device;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = device();
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

TemporaryFile::TemporaryFile() : url_(temporaryDirectory() / randomUUID()) {}

TemporaryFile::~TemporaryFile() {
    std::error_code ignored;
    fs::remove(url_, ignored);
}

} // namespace Corvelle
