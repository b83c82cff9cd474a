// Preview-thunk compile steps go to the real compiler of the Xcode that owns the SDK on the
// command line, with the stub's arguments unchanged.
#pragma once

#include "ArgumentScan.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brassard {

// The developer directory of an SDK path: from the start of the line holding the first
// "/Contents/Developer/" up to and including its "/Contents/Developer"; nothing when absent.
std::optional<std::string_view> developerDirFromSdkPath(std::string_view sdkPath) noexcept;

// Runs the compiler with args[1...] and returns its status (failing with StubError when
// it cannot be started), or writes one of the two "-sdk" reports and returns 1, starting nothing.
std::int32_t handleXcodePreviewThunk(const std::vector<std::string>& args, const Paths& paths);

} // namespace Brassard
