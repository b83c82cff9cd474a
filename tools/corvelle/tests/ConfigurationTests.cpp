// The derivation rules of the run configuration, as tables of inputs and exact results.
#include "Configuration.hpp"

#include "Errors.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::string_literals;

// Both results come from cutting text, not from looking at folders. The eight characters
// "/private" are dropped when they lead, and the output base is what stands before the second
// slash from the end. A trailing slash therefore counts as ending a part: "/a/b/c/" gives "/a/b",
// while "/ob/execroot" and "a" leave nothing.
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
        // The base is taken from the stripped root, not from the raw path, so the two agree on the
        // missing prefix.
        EXPECT_EQ(Corvelle::xcodeOutputBase(executionRoot), c.outputBase) << c.raw;
    }
}

// "indexbuild", matched with its exact case, takes "Index.noindex/" out wherever
// "Build/Intermediates.noindex/" follows it. Another action instead folds
// "Intermediates.noindex/Previews/<one name>/Intermediates.noindex" into a single
// "Intermediates.noindex". A path of the other kind passes through unchanged.
TEST(ConfigurationTest, ObjectFilePrefixRewriteDependsOnAction) {
    struct Case {
        std::string projectTempDir, action, expected;
    };
    const std::string index = "/D/Index.noindex/Build/Intermediates.noindex/P.build";
    const std::string previews = "/D/Build/Intermediates.noindex/Previews/App/Intermediates.noindex/P.build";
    // The name after "Previews/" may be empty but cannot span a slash, so "a/b" stays. Matches do
    // not overlap and the result is not scanned again: in the last row the first match uses up the
    // middle "Intermediates.noindex", which leaves "Previews/B" standing.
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
    // Only a space separates words; a tab is part of the name.
    EXPECT_EQ(Corvelle::firstArchitecture("arm64\tx"), "arm64\tx");
    // Spaces alone give no value rather than an empty name, which the caller has to handle.
    EXPECT_EQ(Corvelle::firstArchitecture("   "), std::nullopt);
}

TEST(ConfigurationTest, LegacyImportToolOnlyForIntegersBelow1630) {
    struct Case {
        std::string version;
        bool legacy;
    };
    // The whole text must be one integer with at most one sign, no blanks, and a value that fits
    // 64 signed bits. Anything else counts as not legacy, so the number one below the smallest
    // 64-bit value is false although it is far below 1630.
    const Case cases[] = {
        {"1620", true},  {"1629", true},  {"1630", false}, {"16.3", false}, {"abc", false},
        {"+1500", true}, {"-5", true},    {"0", true},     {"", false},     {"+", false},
        {"1500 ", false}, {" 1500", false}, {"+-1", false}, {"0001629", true},
        {"9223372036854775807", false}, {"-9223372036854775808", true}, {"-9223372036854775809", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Corvelle::usesLegacyIndexImport(c.version), c.legacy) << c.version;
}

TEST(ConfigurationTest, ProjectDirPrefixAlwaysAppendsASlash) {
    // The slash is added without a look at the end of the path, hence the doubled one in the next
    // case.
    EXPECT_EQ(Corvelle::projectDirPrefix("/proj"), "/proj/");
    EXPECT_EQ(Corvelle::projectDirPrefix("/proj/"), "/proj//");
}

// A location is taken against the working directory; one that is gone fails naming the path.
TEST(ConfigurationTest, FileLocationIsAbsoluteWithoutATrailingSlashOrFailsNamingThePath) {
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const std::filesystem::path previous = std::filesystem::current_path();
    const TestSupport::TemporaryFolder folder;
    std::filesystem::current_path(folder.path());
    // An empty path means the working directory itself, and "/" keeps its only slash.
    const std::pair<std::string, std::string> locations[] = {
        {"list", (folder / "list").string()}, {"sub/dir//", (folder / "sub/dir").string()},
        {"", folder.path().string()},         {"/abs/", "/abs"},
        {"/", "/"},
    };
    for (const auto& [path, location] : locations) EXPECT_EQ(Corvelle::fileLocation(path).string(), location) << path;

    // A folder can be removed while it is the working directory; after that the system can no
    // longer name it, which makes relative paths fail.
    std::filesystem::create_directory(folder / "gone");
    std::filesystem::current_path(folder / "gone");
    std::filesystem::remove(folder / "gone");
    const std::pair<std::string, std::string> failures[] = {
        {"list", "filesystem error: cannot make absolute path: No such file or directory [list]"},
        {"", "filesystem error: cannot get current path: No such file or directory"},
    };
    for (const auto& [path, message] : failures) {
        try {
            Corvelle::fileLocation(path);
            // Without this a call that returned normally would pass unnoticed.
            ADD_FAILURE() << "a location for " << path;
        } catch (const ToolCommon::FileError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    EXPECT_EQ(Corvelle::fileLocation("/abs/").string(), "/abs"); // an absolute path needs no working directory
    std::filesystem::current_path(previous);
}

} // namespace
