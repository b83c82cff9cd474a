// Scratch-file names from the temporary folder and a random UUID; the file itself is made by
// whoever fills it.
#include "TemporaryFile.hpp"

#include "Errors.hpp"
#include "TemporaryDirectory.hpp"

#include <array>
#include <cstdint>
#include <random>
#include <system_error>

namespace Corvelle {
namespace fs = std::filesystem;

namespace {

// The platform's temporary folder, absolute and clean, or the failure to make it absolute.
fs::path scratchFolder() {
    std::error_code error;
    fs::path folder = Platform::temporaryDirectory(error);
    if (error) throw ToolCommon::FileError("cannot make absolute path", Platform::givenTemporaryDirectory(), error);
    return folder;
}

} // namespace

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

TemporaryFile::TemporaryFile() : url_(scratchFolder() / randomUUID()) {}

TemporaryFile::~TemporaryFile() {
    std::error_code ignored;
    fs::remove(url_, ignored);
}

} // namespace Corvelle
