// The compiler command line reduced to what the stub needs: the whole-module and preview-thunk
// flags and the paths of four options, with "@" response files read in place.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brassard {

// Options whose next item is a path the stub needs; the raw value is the option as written.
enum class PathKey { emitModulePath, emitObjCHeaderPath, outputFileMap, sdk };

constexpr std::size_t kPathKeyCount = 4;

std::string_view rawValue(PathKey key) noexcept;

// The key whose raw value is exactly `text`, or nothing.
std::optional<PathKey> pathKeyFromRawValue(std::string_view text) noexcept;

// At most one absolute path per key; a later store replaces an earlier one.
struct Paths {
    std::array<std::optional<std::string>, kPathKeyCount> slots;

    const std::optional<std::string>& operator[](PathKey key) const noexcept {
        return slots[static_cast<std::size_t>(key)];
    }
    std::optional<std::string>& operator[](PathKey key) noexcept {
        return slots[static_cast<std::size_t>(key)];
    }
    bool operator==(const Paths&) const = default;
};

struct ScanResult {
    bool isPreviewThunk = false;
    bool isWMO = false;
    Paths paths;
};

// Walks `args` from element 0 on; fails (StubError) only when a response file
// cannot be read.
ScanResult processArgs(const std::vector<std::string>& args);

// `text` as an absolute path: kept when it begins with "/", otherwise joined to `workingDirectory`;
// trailing "/" characters are dropped (the root stays "/").
std::string absolutePath(std::string_view text, std::string_view workingDirectory);

} // namespace Brassard
