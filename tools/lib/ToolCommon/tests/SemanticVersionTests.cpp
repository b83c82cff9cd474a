// SemanticVersion: the lenient parse, its text, order, hash, JSON conversion and CLI11 option value.
#include "SemanticVersion.hpp"

#include <CLI/CLI.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <unordered_set>

namespace {

using ToolCommon::SemanticVersion;
namespace json = boost::json;

// The largest and smallest component values; the cases below use them to test both sides of each
// limit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Dots separate components and empty pieces are skipped, so "1..2" has the pieces 1 and 2 and
// becomes 1.2.0. Missing components are zero, and a fourth one rejects the text, though a trailing
// dot does not. A component is at most one sign followed by ASCII digits.
TEST(SemanticVersion, ParsesLenientlyAndRejectsWhatIsNoVersion) {
    struct Case {
        std::string text;
        // std::nullopt stands for rejected text, which differs from the valid 0.0.0 that an empty
        // text gives.
        std::optional<SemanticVersion> expected;
    };
    // The value decides the range, not the number of digits: a long run of zeros before 1 is
    // accepted, while 9223372036854775808, one above kMax, is rejected and does not wrap.
    const Case cases[] = {
        {"", SemanticVersion{0, 0, 0}},
        {".", SemanticVersion{0, 0, 0}},
        {"...", SemanticVersion{0, 0, 0}},
        {"7", SemanticVersion{7, 0, 0}},
        {"1.2", SemanticVersion{1, 2, 0}},
        {"1.2.3", SemanticVersion{1, 2, 3}},
        {"1..2", SemanticVersion{1, 2, 0}},
        {".1.", SemanticVersion{1, 0, 0}},
        {"..1...2..3..", SemanticVersion{1, 2, 3}},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", SemanticVersion{1, 2, 3}},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3+build", std::nullopt},
        {"1.2.3-1", std::nullopt},
        {"v1.2.3", std::nullopt},
        {"01.002.3", SemanticVersion{1, 2, 3}},
        {"+1.+2.+3", SemanticVersion{1, 2, 3}},
        {"-1.2.-3", SemanticVersion{-1, 2, -3}},
        {"-0", SemanticVersion{0, 0, 0}},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"1.2.3\n", std::nullopt},
        {"1,2", std::nullopt},
        {"1.2e3", std::nullopt},
        {"0x10", std::nullopt},
        {"\xD9\xA1", std::nullopt}, // ARABIC-INDIC DIGIT ONE is no ASCII digit
        {"9223372036854775807", SemanticVersion{kMax, 0, 0}},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", SemanticVersion{kMin, 0, 0}},
        {"-9223372036854775809", std::nullopt},
        {"0.0.99999999999999999999", std::nullopt},
        {"000000000000000000000000001", SemanticVersion{1, 0, 0}},
    };
    for (const Case& c : cases) {
        // Two empty optionals compare equal, so one check covers accepted and rejected texts. The
        // quotes in the message make leading and trailing blanks visible.
        EXPECT_EQ(SemanticVersion::parse(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Here each text must be exactly one component. Nothing is split or skipped, so "" is rejected
// where the one-text form would fill in a zero, and "2.0" is rejected for its dot.
TEST(SemanticVersion, ParsesThreeTextsAsOneComponentEach) {
    EXPECT_EQ(SemanticVersion::parse("1", "02", "-3"), (SemanticVersion{1, 2, -3}));
    EXPECT_EQ(SemanticVersion::parse("1", "", "3"), std::nullopt);
    EXPECT_EQ(SemanticVersion::parse("1", "2.0", "3"), std::nullopt);
    EXPECT_EQ(SemanticVersion::parse("1", "2", " 3"), std::nullopt);
}

// The text has three components even when the trailing ones are zero, and each keeps its own minus
// sign. Streaming must give the same text as full().
TEST(SemanticVersion, FullIsTheDescription) {
    struct Case {
        SemanticVersion version;
        std::string full;
    };
    const Case cases[] = {
        {{0, 0, 0}, "0.0.0"},
        {{1, 2, 3}, "1.2.3"},
        {{-1, 0, -30}, "-1.0.-30"},
        {{kMax, kMin, 0}, "9223372036854775807.-9223372036854775808.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.version.full(), c.full);
        std::ostringstream stream;
        stream << c.version;
        EXPECT_EQ(stream.str(), c.full);
    }
    // The spelling is not kept: leading zeros and plus signs are gone. The arrow reads the
    // optional unchecked, so this literal must be one that parses.
    EXPECT_EQ(SemanticVersion::parse("01.002.+3")->full(), "1.2.3");
}

// The first field that differs decides, and by value: 1.9.9 is below 1.10.0 because 9 < 10,
// although a comparison of the texts would say the opposite. Later fields then do not matter, as
// in 1.99.99 < 2.0.0.
TEST(SemanticVersion, OrdersNumericallyFieldByField) {
    struct Case {
        const char* lower;
        const char* higher;
    };
    const Case cases[] = {
        {"1.9.9", "1.10.0"}, {"1.2.3", "1.2.4"}, {"1.2.9", "1.3.0"},   {"1.99.99", "2.0.0"},
        {"-1.0.0", "0.0.0"}, {"0.0.9", "0.1"},   {"9.0.0", "10.0.0"},
    };
    for (const Case& c : cases) {
        // Dereferenced unchecked, so each text added to the table has to parse.
        const SemanticVersion lower = *SemanticVersion::parse(c.lower);
        const SemanticVersion higher = *SemanticVersion::parse(c.higher);
        EXPECT_TRUE(lower < higher) << c.lower << " < " << c.higher;
        EXPECT_TRUE(lower <= higher);
        EXPECT_TRUE(higher > lower);
        EXPECT_TRUE(higher >= lower);
        EXPECT_FALSE(lower == higher);
        EXPECT_TRUE(lower != higher);
    }
    EXPECT_TRUE(*SemanticVersion::parse("1.2") == *SemanticVersion::parse("01.2.0"));
    // The table holds unequal pairs only, so the equal case of <= and >= needs its own checks.
    EXPECT_TRUE(SemanticVersion(1, 2, 3) <= SemanticVersion(1, 2, 3));
    EXPECT_TRUE(SemanticVersion(1, 2, 3) >= SemanticVersion(1, 2, 3));
}

TEST(SemanticVersion, EqualVersionsHashAlikeAndFieldOrderCounts) {
    const std::hash<SemanticVersion> hash;
    EXPECT_EQ(hash(*SemanticVersion::parse("1.2")), hash(SemanticVersion(1, 2, 0)));
    // Four entries with 1.2.3 twice leave three. The reordered versions must stay distinct.
    const std::unordered_set<SemanticVersion> versions = {{1, 2, 3}, {3, 2, 1}, {1, 2, 3}, {2, 1, 3}};
    EXPECT_EQ(versions.size(), 3u);
    // Hashes of unequal values may collide in general. This pair guards against a symmetric mix
    // such as a plain sum, which gives 6 for both.
    EXPECT_NE(hash(SemanticVersion(1, 2, 3)), hash(SemanticVersion(3, 2, 1)));
}

TEST(SemanticVersion, SourceConstantIsCheckedWhileCompiling) {
    // constexpr forces the parse to happen during compilation, and static_assert then checks the
    // result there, so a wrong value stops the build before any test runs.
    constexpr SemanticVersion constant = "01.2";
    static_assert(constant == SemanticVersion(1, 2, 0));
    static_assert(SemanticVersion("") == SemanticVersion());
    const SemanticVersion assigned = "-4.5.6";
    EXPECT_EQ(assigned, SemanticVersion(-4, 5, 6));
}

TEST(SemanticVersion, EncodesAsItsFullTextAndDecodesBack) {
    const SemanticVersion version = "1.2";
    // Encoding normalises, so "1.2" is written as "1.2.0". Decoding accepts the same lenient forms
    // as parse, including signs and leading zeros.
    const json::value encoded = json::value_from(version);
    EXPECT_EQ(json::serialize(encoded), "\"1.2.0\"");
    EXPECT_EQ(json::value_to<SemanticVersion>(encoded), version);
    EXPECT_EQ(json::value_to<SemanticVersion>(json::value("01.+2.-3")), SemanticVersion(1, 2, -3));
}

// A type of the tool's own with a version member, converted in the ordinary Boost.JSON way.
struct Manifest {
    std::string name;
    SemanticVersion version;
    std::vector<SemanticVersion> supported;
};

// Boost.JSON finds this overload through argument-dependent lookup, so it has to stay in the
// namespace of Manifest.
void tag_invoke(json::value_from_tag, json::value& value, const Manifest& manifest) {
    // Boost.JSON objects keep insertion order, and the test below compares the serialized text, so
    // the order of these keys matters.
    value = {{"name", manifest.name},
             {"version", json::value_from(manifest.version)},
             {"supported", json::value_from(manifest.supported)}};
}

// as_object throws for a value of another kind and at() for a missing key, so all three keys are
// required. A failure of a nested version passes through unchanged.
Manifest tag_invoke(json::value_to_tag<Manifest>, const json::value& value) {
    const json::object& object = value.as_object();
    return {json::value_to<std::string>(object.at("name")), json::value_to<SemanticVersion>(object.at("version")),
            json::value_to<std::vector<SemanticVersion>>(object.at("supported"))};
}

TEST(SemanticVersion, IsAMemberOfOtherEncodedTypes) {
    const Manifest manifest{"tool", "2.0.1", {"1", "1.5"}};
    const json::value encoded = json::value_from(manifest);
    EXPECT_EQ(json::serialize(encoded), R"({"name":"tool","version":"2.0.1","supported":["1.0.0","1.5.0"]})");
    const auto decoded = json::value_to<Manifest>(encoded);
    EXPECT_EQ(decoded.version, manifest.version);
    EXPECT_EQ(decoded.supported, manifest.supported);

    // Boost.JSON converts the map itself and uses the version's own conversion for each mapped
    // value.
    const auto map = json::value_to<std::map<std::string, SemanticVersion>>(json::parse(R"({"a":"3"})"));
    EXPECT_EQ(map.at("a"), SemanticVersion(3, 0, 0));
}

TEST(SemanticVersion, DecodingTextThatDoesNotParseFailsNamingIt) {
    for (const std::string text : {"1.2.3.4", "1.2.3-beta", " 1", "x"}) {
        try {
            json::value_to<SemanticVersion>(json::value(text));
            // ADD_FAILURE records the failure and goes on, so the remaining texts are still tried.
            ADD_FAILURE() << "decoded " << text;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid SemanticVersion: " + text);
        }
    }
    EXPECT_THROW(json::value_to<Manifest>(json::parse(R"({"name":"t","version":"1.x","supported":[]})")),
                 std::invalid_argument);
}

// A wrong kind of value is kept apart from a string that does not parse, which throws
// std::invalid_argument. The number 1.5 is refused too, not read as version 1.5.
TEST(SemanticVersion, DecodingANonStringIsBoostJSONsTypeError) {
    for (const char* document : {"123", "1.5", "null", "[\"1.2.3\"]", "{\"version\":\"1\"}", "true"}) {
        try {
            json::value_to<SemanticVersion>(json::parse(document));
            ADD_FAILURE() << "decoded " << document;
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(error.code(), json::error::not_string) << document;
        }
    }
}

// Parses `arguments` for an app with one "--version" option whose default is 1.0.0.
struct VersionCommandLine {
    CLI::App app{"test"};
    SemanticVersion version = "1.0.0";
    // Member initializers run before this body, so the captured default is already 1.0.0. The
    // option is bound to the `version` member and writes its parsed value there.
    VersionCommandLine() { app.add_option("--version", version, "a version")->capture_default_str(); }
    void parse(std::vector<std::string> arguments) {
        // The vector overload of CLI11's parse expects the arguments last first, so {"--version",
        // "2.3"} is handed over as {"2.3", "--version"}.
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    }
};

TEST(SemanticVersion, IsACommandLineOptionValue) {
    struct Case {
        std::string text;
        SemanticVersion expected;
    };
    // An empty argument counts as a value and replaces the default with 0.0.0. "-1.+2" is taken as
    // the value although it begins with a dash.
    const Case cases[] = {{"2.3", {2, 3, 0}}, {"..7", {7, 0, 0}}, {"", {0, 0, 0}}, {"-1.+2", {-1, 2, 0}}};
    for (const Case& c : cases) {
        VersionCommandLine commandLine;
        commandLine.parse({"--version", c.text});
        EXPECT_EQ(commandLine.version, c.expected) << c.text;
    }
    VersionCommandLine untouched;
    untouched.parse({});
    EXPECT_EQ(untouched.version, SemanticVersion(1, 0, 0));
}

TEST(SemanticVersion, CommandLineRejectsTextThatDoesNotParseAsAnInvalidValue) {
    // The last text is one above the largest component value, so overflow must surface as a usage
    // error as well.
    for (const std::string text : {"1.2.3.4", "1.0-rc1", "one", " 1", "9223372036854775808"}) {
        VersionCommandLine commandLine;
        EXPECT_THROW(commandLine.parse({"--version", text}), CLI::ConversionError) << text;
    }
}

TEST(SemanticVersion, CommandLineHelpShowsTheDefaultAsFull) {
    VersionCommandLine commandLine;
    commandLine.version = "01.02";
    // The help text shows the default captured last, which is still 1.0.0 from the constructor.
    // Without this second capture the new value would not appear.
    commandLine.app.get_option("--version")->capture_default_str();
    EXPECT_NE(commandLine.app.help().find("=1.2.0"), std::string::npos) << commandLine.app.help();
}

} // namespace
