// The derivation rules of the run configuration, as tables of inputs and exact results.
#include "Configuration.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(ConfigurationTest, ExecutionRootLosesLeadingPrivateAndOutputBaseItsLastTwoParts) {
    struct Case {
        std::string raw, executionRoot, outputBase;
    };
    const Case cases[] = {
        {"/private/var/tmp/ob/execroot/_main", "/var/tmp/ob/execroot/_main", "/var/tmp/ob"},
        {"/var/tmp/ob/execroot/_main", "/var/tmp/ob/execroot/_main", "/var/tmp/ob"},
        {"/privateer/x/y", "er/x/y", "er"},  // a test on characters, not components
        {"/ob/execroot", "/ob/execroot", ""},
        {"/private", "", ""},
        {"relative/a/b", "relative/a/b", "relative"},
        {"/a/b/c/", "/a/b/c/", "/a/b"},
        {"a", "a", ""},
    };
    for (const auto& c : cases) {
        const std::string executionRoot = Corvelle::xcodeExecutionRoot(c.raw);
        EXPECT_EQ(executionRoot, c.executionRoot) << c.raw;
        EXPECT_EQ(Corvelle::xcodeOutputBase(executionRoot), c.outputBase) << c.raw;
    }
}

TEST(ConfigurationTest, ObjectFilePrefixRewriteDependsOnAction) {
    struct Case {
        std::string projectTempDir, action, expected;
    };
    const std::string index = "/D/Index.noindex/Build/Intermediates.noindex/P.build";
    const std::string previews = "/D/Build/Intermediates.noindex/Previews/App/Intermediates.noindex/P.build";
    const Case cases[] = {
        {index, "indexbuild", "/D/Build/Intermediates.noindex/P.build"},
        {index, "build", index},
        {previews, "build", "/D/Build/Intermediates.noindex/P.build"},
        {previews, "indexbuild", previews},
        {previews, "IndexBuild", "/D/Build/Intermediates.noindex/P.build"},
        {"/a/Index.noindex/Build/Intermediates.noindex/x/Index.noindex/Build/Intermediates.noindex/", "indexbuild",
         "/a/Build/Intermediates.noindex/x/Build/Intermediates.noindex/"},
        {"Intermediates.noindex/Previews//Intermediates.noindex", "build", "Intermediates.noindex"},
        {"Intermediates.noindex/Previews/a/b/Intermediates.noindex", "build",
         "Intermediates.noindex/Previews/a/b/Intermediates.noindex"},
        {"Intermediates.noindex/Previews/Intermediates.noindex/Previews/A/Intermediates.noindex", "build",
         "Intermediates.noindex/Previews/Intermediates.noindex"},
        {"X/Intermediates.noindex/Previews/A/Intermediates.noindex/Previews/B/Intermediates.noindex", "build",
         "X/Intermediates.noindex/Previews/B/Intermediates.noindex"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Corvelle::objectFilePrefix(c.projectTempDir, c.action), c.expected)
            << c.projectTempDir << " " << c.action;
    }
}

TEST(ConfigurationTest, ArchitectureIsTheFirstWord) {
    EXPECT_EQ(Corvelle::firstArchitecture("arm64 x86_64"), "arm64");
    EXPECT_EQ(Corvelle::firstArchitecture(" x86_64"), "x86_64");
    EXPECT_EQ(Corvelle::firstArchitecture("  arm64  "), "arm64");
    EXPECT_EQ(Corvelle::firstArchitecture("arm64\tx"), "arm64\tx");
    EXPECT_EQ(Corvelle::firstArchitecture("   "), std::nullopt);
}

TEST(ConfigurationTest, LegacyImportToolOnlyForIntegersBelow1630) {
    struct Case {
        std::string version;
        bool legacy;
    };
    const Case cases[] = {
        {"1620", true},  {"1629", true},  {"1630", false}, {"16.3", false}, {"abc", false},
        {"+1500", true}, {"-5", true},    {"0", true},     {"", false},     {"+", false},
        {"1500 ", false}, {" 1500", false}, {"+-1", false}, {"0001629", true},
        {"9223372036854775807", false}, {"-9223372036854775808", true}, {"-9223372036854775809", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Corvelle::usesLegacyIndexImport(c.version), c.legacy) << c.version;
}

TEST(ConfigurationTest, ProjectDirPrefixAlwaysAppendsASlash) {
    EXPECT_EQ(Corvelle::projectDirPrefix("/proj"), "/proj/");
    EXPECT_EQ(Corvelle::projectDirPrefix("/proj/"), "/proj//");
}

} // namespace
