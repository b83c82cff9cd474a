// SemanticVersion: major.minor.patch as three signed 64-bit numbers, parsed leniently from text,
// ordered field by field, and stored as its `full` text in JSON (Boost.JSON) and on the command line (CLI11).
#pragma once

#include <boost/json/fwd.hpp>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace ToolCommon {

struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    constexpr SemanticVersion() = default;
    constexpr SemanticVersion(std::int64_t majorNumber, std::int64_t minorNumber, std::int64_t patchNumber)
        : major{majorNumber}, minor{minorNumber}, patch{patchNumber} {}

    // A constant in the source, checked by the compiler: `SemanticVersion v = "1.x";` does not
    // compile (the error names `invalidSemanticVersionConstant`).
    template <std::size_t Size>
    consteval SemanticVersion(const char (&version)[Size])
        : SemanticVersion{checkedConstant(parse(std::string_view(version, Size - 1)))} {}

    // The text split at every ".", empty pieces dropped; more than three pieces do not parse, and
    // missing ones are "0". So "" and "..." are 0.0.0, "7" is 7.0.0, "1..2" is 1.2.0.
    static constexpr std::optional<SemanticVersion> parse(std::string_view version);

    // Each text an optional "+" or "-" and one or more ASCII digits, nothing else, within the
    // signed 64-bit range; leading zeros are accepted and not remembered.
    static constexpr std::optional<SemanticVersion> parse(std::string_view majorText, std::string_view minorText,
                                                          std::string_view patchText);

    // "major.minor.patch" in decimal, "-" before a negative number. Also the stream output.
    std::string full() const;

    // Numeric, major first, then minor, then patch.
    friend constexpr auto operator<=>(const SemanticVersion&, const SemanticVersion&) = default;

private:
    static constexpr std::optional<std::int64_t> parseComponent(std::string_view text);
    static constexpr SemanticVersion checkedConstant(std::optional<SemanticVersion> parsed);
    static void invalidSemanticVersionConstant(); // not constexpr: reaching it at compile time fails
};

std::ostream& operator<<(std::ostream& stream, const SemanticVersion& version);

// Boost.JSON: a version is the JSON string of its `full` text, so it can be a member of anything
// converted with value_from / value_to. Decoding a string that does not parse throws
// std::invalid_argument("Invalid SemanticVersion: <text>"); a non-string throws Boost.JSON's own
// type error (boost::system::system_error with boost::json::error::not_string).
void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const SemanticVersion& version);
SemanticVersion tag_invoke(boost::json::value_to_tag<SemanticVersion>, const boost::json::value& json);

// CLI11 finds this by argument-dependent lookup, so `app.add_option("--version", version)` takes
// the text through `parse` (false: an invalid value); help shows a captured default as `full`.
bool lexical_cast(const std::string& input, SemanticVersion& output);

// ---- Compile-time parsing (inline, for the constant constructor) ----

constexpr std::optional<SemanticVersion> SemanticVersion::parse(std::string_view version) {
    std::string_view pieces[3] = {"0", "0", "0"};
    std::size_t count = 0;
    while (!version.empty()) {
        const std::size_t dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        version = dot == std::string_view::npos ? std::string_view{} : version.substr(dot + 1);
        if (piece.empty()) continue;
        if (count == 3) return std::nullopt;
        pieces[count++] = piece;
    }
    return parse(pieces[0], pieces[1], pieces[2]);
}

constexpr std::optional<SemanticVersion> SemanticVersion::parse(std::string_view majorText,
                                                                std::string_view minorText,
                                                                std::string_view patchText) {
    const auto majorNumber = parseComponent(majorText);
    const auto minorNumber = parseComponent(minorText);
    const auto patchNumber = parseComponent(patchText);
    if (!majorNumber || !minorNumber || !patchNumber) return std::nullopt;
    return SemanticVersion{*majorNumber, *minorNumber, *patchNumber};
}

// Accumulates downwards, so that the most negative value is reachable and overflow is one check.
constexpr std::optional<std::int64_t> SemanticVersion::parseComponent(std::string_view text) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') return std::nullopt;
        const int digit = character - '0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == lowest) return std::nullopt;
    return -value;
}

constexpr SemanticVersion SemanticVersion::checkedConstant(std::optional<SemanticVersion> parsed) {
    if (!parsed) invalidSemanticVersionConstant();
    return *parsed;
}

} // namespace ToolCommon

// Combines major, minor and patch, in this order.
template <>
struct std::hash<ToolCommon::SemanticVersion> {
    std::size_t operator()(const ToolCommon::SemanticVersion& version) const noexcept;
};
