// The developer directory is what a leftmost search for "(.*?/Contents/Developer)/.*" captures
// when the dot stops at line terminators; it is found here by plain string search instead.
#include "PreviewThunk.hpp"

#include "Messages.hpp"
#include "SubProcess.hpp"
#include "Toolchain.hpp"

namespace Brassard {
namespace {

constexpr std::string_view kDeveloperMarker = "/Contents/Developer/";
constexpr std::size_t kDeveloperDirTailLength = 19; // "/Contents/Developer", without the "/" after it

// Length of the line terminator that ends at text[end - 1], or 0: LF, VT, FF, CR, NEL (U+0085),
// LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR (U+2029), as the regular expression's dot sees them.
std::size_t terminatorEndingAt(std::string_view text, std::size_t end) noexcept {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char last = at(end - 1);
    if (last >= 0x0A && last <= 0x0D) return 1;
    if (last == 0x85 && end >= 2 && at(end - 2) == 0xC2) return 2;
    if ((last == 0xA8 || last == 0xA9) && end >= 3 && at(end - 2) == 0x80 && at(end - 3) == 0xE2) return 3;
    return 0;
}

// Start of the line that holds position `position`: just after the last terminator before it.
std::size_t lineStart(std::string_view text, std::size_t position) noexcept {
    for (std::size_t end = position; end > 0; --end) {
        if (terminatorEndingAt(text, end) != 0) return end;
    }
    return 0;
}

} // namespace

std::optional<std::string_view> developerDirFromSdkPath(std::string_view sdkPath) noexcept {
    // A match starting at p needs a marker at or after p with no terminator in between; the
    // leftmost such p is the start of the first marker's line, and the lazy group ends there.
    const std::size_t marker = sdkPath.find(kDeveloperMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    const std::size_t start = lineStart(sdkPath, marker);
    return sdkPath.substr(start, marker + kDeveloperDirTailLength - start);
}

std::int32_t handleXcodePreviewThunk(const std::vector<std::string>& args, const Paths& paths) {
    const std::optional<std::string>& sdk = paths[PathKey::sdk];
    if (!sdk) {
        writeMessage("error: No such argument '-sdk'. Using /usr/bin/swiftc.");
        return 1;
    }
    const std::optional<std::string_view> developerDir = developerDirFromSdkPath(*sdk);
    if (!developerDir) {
        writeMessage("error: Failed to parse DEVELOPER_DIR from '-sdk'. Using /usr/bin/swiftc.");
        return 1;
    }
    const std::vector<std::string> compilerArgs(args.begin() + (args.empty() ? 0 : 1), args.end());
    return runSubProcess(compilerPath(*developerDir), compilerArgs);
}

} // namespace Brassard
