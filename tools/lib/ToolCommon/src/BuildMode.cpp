// The raw texts of BuildMode and the conversions between them and the cases.
// No trimming or case folding: a text names a mode only when it is its raw text exactly.
#include "BuildMode.hpp"

#include <ostream>

namespace ToolCommon {

std::optional<BuildMode> buildModeFromRawValue(std::string_view rawValue) {
    if (rawValue == "xcode") return BuildMode::xcode;
    if (rawValue == "bazel") return BuildMode::bazel;
    return std::nullopt;
}

std::string_view rawValue(BuildMode mode) {
    switch (mode) {
    case BuildMode::xcode: return "xcode";
    case BuildMode::bazel: return "bazel";
    }
    return "";
}

std::ostream& operator<<(std::ostream& stream, BuildMode mode) { return stream << rawValue(mode); }

bool lexical_cast(const std::string& input, BuildMode& output) {
    const auto mode = buildModeFromRawValue(input);
    if (!mode) return false;
    output = *mode;
    return true;
}

} // namespace ToolCommon

std::size_t std::hash<ToolCommon::BuildMode>::operator()(ToolCommon::BuildMode mode) const noexcept {
    return std::hash<std::string_view>{}(ToolCommon::rawValue(mode));
}
