// Fuzz target: SemanticVersion's text parse against a model built on std::from_chars, and the
// round trips through `full`, the command-line conversion and Boost.JSON.
#include "FuzzSupport.hpp"

#include "SemanticVersion.hpp"

#include <boost/json.hpp>

#include <charconv>
#include <optional>
#include <stdexcept>

namespace {

using ToolCommon::SemanticVersion;

// Takes at most one sign and then needs at least one decimal digit, so "+7" gives 7, while an
// empty text and a lone "-" give nothing.
std::optional<std::int64_t> modelComponent(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Needed although from_chars parses too: once the first sign is off, "+-5" leaves "-5", which
    // from_chars alone would accept as -5.
    for (const char character : text) {
        if (character < '0' || character > '9') return std::nullopt;
    }
    // from_chars reads the minus sign itself, so the most negative value stays in range.
    const std::string digits = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Out of range is a refusal, not a clamp: 9223372036854775808 fails here, but the same digits
    // after a minus sign fit.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Empty pieces are dropped before counting, and numbers not given stay 0: "1..2" becomes {1, 2,
// 0}, and "" or "..." becomes {0, 0, 0}. Four non-empty pieces are refused.
std::optional<SemanticVersion> modelParse(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // Runs one step past the last character so that the final piece is closed too; the size test
    // must come first, or text[at] would read beyond the view.
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || text[at] == '.') {
            if (at > start) pieces.push_back(text.substr(start, at - start));
            start = at + 1;
        }
    }
    if (pieces.size() > 3) return std::nullopt;
    std::int64_t numbers[3] = {0, 0, 0};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto number = modelComponent(pieces[i]);
        if (!number) return std::nullopt;
        numbers[i] = *number;
    }
    return SemanticVersion{numbers[0], numbers[1], numbers[2]};
}

// Either branch of the try must agree with `parsed`. Only std::invalid_argument counts as a
// refusal; an exception of an unrelated type leaves this function.
void checkJSON(const std::string& text, const std::optional<SemanticVersion>& parsed) {
    try {
        const auto decoded = boost::json::value_to<SemanticVersion>(boost::json::value(text));
        Fuzzing::require(parsed && decoded == *parsed, "JSON decodes exactly the texts that parse");
    } catch (const std::invalid_argument& error) {
        Fuzzing::require(!parsed, "JSON refuses exactly the texts that do not parse");
        // what() is a C string: a text with a NUL is named up to it.
        const std::string named = "Invalid SemanticVersion: " + text;
        // Without a NUL, find gives npos and substr keeps the whole message.
        Fuzzing::require(std::string_view(error.what()) == named.substr(0, named.find('\0')),
                         "a refused JSON text is named");
    }
    if (parsed) {
        const auto encoded = boost::json::value_from(*parsed);
        Fuzzing::require(encoded.is_string() && encoded.as_string() == parsed->full(), "JSON holds the full text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(Fuzzing::bytesOf(data, size));
    const std::optional<SemanticVersion> parsed = SemanticVersion::parse(text);
    // Compares optionals: both must be empty, or both must hold equal versions.
    Fuzzing::require(parsed == modelParse(text), "the parse agrees with the model");

    SemanticVersion converted;
    Fuzzing::require(ToolCommon::lexical_cast(text, converted) == parsed.has_value(),
                     "the command line accepts exactly the texts that parse");
    if (parsed) {
        Fuzzing::require(converted == *parsed, "the command line takes the parsed value");
        // Compares values, not spellings, so the input itself need not equal its full text.
        Fuzzing::require(SemanticVersion::parse(parsed->full()) == parsed, "the full text parses back");
    }
    checkJSON(text, parsed);
    return 0;
}
