// The answer to "--version" and "-v": the real compiler of the Xcode whose developer directory
// comes first on PATH, run with the query option alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brassard {

// True for exactly two arguments whose second is "--version" or "-v".
bool isVersionQuery(const std::vector<std::string>& args) noexcept;

// The first non-empty ":"-separated piece of `pathVariable`, or nothing when all are empty.
std::optional<std::string_view> firstNonEmptyPiece(std::string_view pathVariable) noexcept;

// The developer directory of a piece ending in "/Contents/Developer/usr/bin", or nothing.
std::optional<std::string_view> developerDirFromBinPath(std::string_view piece) noexcept;

// Runs the compiler (failing with StubError when it cannot be started) and returns
// its status, or writes "error: PATH not set" / "error: Xcode based bin PATH not set" and
// returns 1.
std::int32_t answerVersionQuery(const std::vector<std::string>& args);

} // namespace Brassard
