// The run-time side of SemanticVersion: its text, hash, JSON conversion and command-line value.
// Parsing itself is inline in the header, because source constants are checked while compiling.
#include "SemanticVersion.hpp"

#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>

#include <ostream>
#include <stdexcept>

namespace ToolCommon {

std::string SemanticVersion::full() const {
    // Zeros and absent pieces are written out and signs of "+" and leading zeros are lost, so
    // "+01.2" comes back as "1.2.0"; parsing the result gives an equal version.
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Must not return: checkedConstant dereferences its optional right after this call.
void SemanticVersion::invalidSemanticVersionConstant() {
    throw std::invalid_argument("Invalid SemanticVersion constant");
}

std::ostream& operator<<(std::ostream& stream, const SemanticVersion& version) { return stream << version.full(); }

void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const SemanticVersion& version) {
    json = version.full();
}

SemanticVersion tag_invoke(boost::json::value_to_tag<SemanticVersion>, const boost::json::value& json) {
    const auto text = boost::json::value_to<std::string>(json);
    const auto version = SemanticVersion::parse(text);
    if (!version) throw std::invalid_argument("Invalid SemanticVersion: " + text);
    return *version;
}

bool lexical_cast(const std::string& input, SemanticVersion& output) {
    const auto version = SemanticVersion::parse(input);
    if (!version) return false;
    // Assigned only after a successful parse, so rejected text leaves the caller's value as it
    // was.
    output = *version;
    return true;
}

} // namespace ToolCommon

// Reads the same three fields that equality compares, so equal versions hash equally.
std::size_t std::hash<ToolCommon::SemanticVersion>::operator()(const ToolCommon::SemanticVersion& version) const noexcept {
    std::size_t seed = 0;
    for (const std::int64_t field : {version.major, version.minor, version.patch}) {
        // The shifted seed makes a field's position count, so 1.2.0 and 2.1.0 are mixed
        // differently; the unsigned sums may wrap.
        seed ^= std::hash<std::int64_t>{}(field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
