// BuildMode: the build system of a project, "xcode" or "bazel", converted exactly and
// case-sensitively both ways, and usable as a CLI11 option value.
#pragma once

#include <CLI/TypeTools.hpp>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace ToolCommon {

enum class BuildMode { xcode, bazel };

// "xcode" or "bazel" exactly; any other text (another letter case, spaces) is no BuildMode.
std::optional<BuildMode> buildModeFromRawValue(std::string_view rawValue);

std::string_view rawValue(BuildMode mode);

// The raw text; CLI11 shows a captured default with it.
std::ostream& operator<<(std::ostream& stream, BuildMode mode);

// CLI11 finds this by argument-dependent lookup: `app.add_option("--mode", mode)` converts with
// `buildModeFromRawValue` and rejects any other text as an invalid value.
bool lexical_cast(const std::string& input, BuildMode& output);

} // namespace ToolCommon

// Hashes the raw text.
template <>
struct std::hash<ToolCommon::BuildMode> {
    std::size_t operator()(ToolCommon::BuildMode mode) const noexcept;
};

// CLI11 reads an enumeration as its number and an empty argument as the default-constructed value
// (here `xcode`). Classed as a text value, every argument, the empty one too, goes to `lexical_cast`.
template <>
struct CLI::detail::classify_object<ToolCommon::BuildMode> {
    static constexpr object_category value{object_category::string_constructible};
};
