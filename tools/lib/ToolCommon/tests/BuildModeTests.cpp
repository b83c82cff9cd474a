// BuildMode: the exact raw texts both ways, use as a key of unordered containers, and use as a
// CLI11 option value.
#include "BuildMode.hpp"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_map>

namespace {

using ToolCommon::BuildMode;

// Conversion is by exact bytes, so near misses must give nothing rather than a guess: another
// case, a leading blank, a trailing line feed, a digit, or both names run together.
TEST(BuildMode, ConvertsFromItsRawTextOnly) {
    struct Case {
        std::string text;
        std::optional<BuildMode> expected;
    };
    // The last case is six bytes long, "xcode" and a NUL. The explicit length keeps the NUL in the
    // string, so a conversion that stopped at the first NUL would accept it and fail here.
    const Case cases[] = {
        {"xcode", BuildMode::xcode}, {"bazel", BuildMode::bazel}, {"Xcode", std::nullopt},
        {"BAZEL", std::nullopt},     {" xcode", std::nullopt},    {"bazel\n", std::nullopt},
        {"", std::nullopt},          {"0", std::nullopt},         {"xcodebazel", std::nullopt},
        {std::string("xcode\0", 6), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolCommon::buildModeFromRawValue(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(BuildMode, RawTextRoundTrips) {
    for (const BuildMode mode : {BuildMode::xcode, BuildMode::bazel}) {
        EXPECT_EQ(ToolCommon::buildModeFromRawValue(ToolCommon::rawValue(mode)), mode);
        std::ostringstream stream;
        stream << mode;
        EXPECT_EQ(stream.str(), ToolCommon::rawValue(mode));
    }
    // The round trip above would also hold for swapped or misspelt names, so the two texts are
    // pinned here as literals.
    EXPECT_EQ(ToolCommon::rawValue(BuildMode::xcode), "xcode");
    EXPECT_EQ(ToolCommon::rawValue(BuildMode::bazel), "bazel");
}

TEST(BuildMode, IsAKeyOfUnorderedContainers) {
    std::unordered_map<BuildMode, std::string> seen{{BuildMode::xcode, "x"}, {BuildMode::bazel, "b"}};
    // `operator[]` adds an empty entry for a key it does not find. The result "x!" therefore shows
    // that the converted value hashes and compares like the enumerator used to fill the map.
    seen[*ToolCommon::buildModeFromRawValue("xcode")] += "!";
    const std::unordered_map<BuildMode, std::string> expected{{BuildMode::xcode, "x!"}, {BuildMode::bazel, "b"}};
    EXPECT_EQ(seen, expected);
}

struct ModeCommandLine {
    CLI::App app{"test"};
    BuildMode mode = BuildMode::bazel;
    // The option keeps a reference to `mode`, so the value must live as long as `app`. Both
    // members are initialised before this body runs, which is why the captured default is bazel.
    ModeCommandLine() { app.add_option("--mode", mode, "build system")->capture_default_str(); }
    void parse(std::vector<std::string> arguments) {
        // CLI11 takes a vector of arguments last first: {"--mode", "xcode"} has to arrive as
        // {"xcode", "--mode"}.
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
    }
};

TEST(BuildMode, IsACommandLineOptionValue) {
    for (const BuildMode mode : {BuildMode::xcode, BuildMode::bazel}) {
        ModeCommandLine commandLine;
        // Starts from the other mode, so a parse that leaves the variable untouched cannot pass.
        commandLine.mode = mode == BuildMode::xcode ? BuildMode::bazel : BuildMode::xcode;
        commandLine.parse({"--mode", std::string(ToolCommon::rawValue(mode))});
        EXPECT_EQ(commandLine.mode, mode);
    }
}

TEST(BuildMode, CommandLineRejectsAnyOtherTextAsAnInvalidValue) {
    // "0" and "1" matter because CLI11 by itself reads an enumeration from its underlying number;
    // here only the raw texts may convert.
    for (const std::string text : {"Xcode", "BAZEL", "", "0", "1", " xcode"}) {
        ModeCommandLine commandLine;
        EXPECT_THROW(commandLine.parse({"--mode", text}), CLI::ConversionError) << '"' << text << '"';
        // A failed conversion must leave the variable at its default.
        EXPECT_EQ(commandLine.mode, BuildMode::bazel);
    }
}

TEST(BuildMode, CommandLineHelpShowsTheDefaultAsRawText) {
    ModeCommandLine commandLine;
    EXPECT_NE(commandLine.app.help().find("=bazel"), std::string::npos) << commandLine.app.help();
}

} // namespace
