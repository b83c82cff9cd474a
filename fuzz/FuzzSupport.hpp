// What every fuzz target shares: a scratch folder of its own for the files it writes, simple
// reference models of line splitting and UTF-8 checks, and the one way to report a broken rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Fuzzing {

// The input as bytes.
inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder made under $TMPDIR for this process on first use and removed when it exits. Targets
// write files nowhere else.
const std::filesystem::path& scratchFolder();

// Writes `bytes` to the file `name` in the scratch folder, replacing it; returns its path.
std::filesystem::path writeScratchFile(std::string_view name, std::string_view bytes);

// The line reader takes files in chunks of this size. An input whose first byte is 1 modulo 8 is
// placed behind a filler line so that it straddles the first chunk's end; the filler is slow to
// read, so the other inputs are written as they are.
constexpr std::size_t kLineReaderChunk = 256 * 1024;

bool hasFillerLine(std::string_view input);

// The file contents for a line-reading target: `input`, behind the filler line when it has one.
std::string lineFileContents(std::string_view input);

// The lines of `bytes` split at line feeds only; text after the last line feed is no line.
std::vector<std::string> modelLines(std::string_view bytes);

// Well-formed UTF-8 by the table of valid byte sequences: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool modelIsValidUTF8(std::string_view bytes);

// Reports a broken rule with the target's own words and aborts, which libFuzzer records as a crash.
[[noreturn]] void fail(std::string_view rule);

// Checks `condition`; see `fail`.
inline void require(bool condition, std::string_view rule) {
    if (!condition) fail(rule);
}

} // namespace Fuzzing
