// The import tool's argument vector, the response file's text, and what one import does.
#include "Import.hpp"
#include "TrueProgram.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

// Checks the text built for the import tool, from remap rules to the full argument vector and the
// response file, then runs import itself with a stopped and a running RunningImports. The tests
// start from this one configuration, whose values all differ, so a value put in the wrong place
// shows up in the expected text.
Corvelle::RunConfiguration sampleConfiguration() {
    Corvelle::RunConfiguration configuration;
    configuration.into = "/store";
    configuration.arch = "arm64";
    configuration.developerDir = "/D";
    configuration.indexImport = "/tool";
    configuration.objectFilePrefix = "/P";
    configuration.projectDirPrefix = "/proj/";
    configuration.srcRoot = "/S";
    configuration.xcodeExecutionRoot = "/E";
    configuration.xcodeOutputBase = "/O";
    return configuration;
}

// Cuts at the first '=', so a replacement may hold more of them but the pattern before it may not.
// A rule without '=' comes back whole, since npos + 1 wraps to 0.
std::string replacementOf(const std::string& rule) { return rule.substr(rule.find('=') + 1); }

TEST(ImportTest, ReplacementsCarryTheConfigurationValues) {
    const auto rules = Corvelle::remapRules(sampleConfiguration(), std::nullopt);
    // Stops the test here when the count is wrong, as the lines below index the rules.
    ASSERT_EQ(rules.size(), 5u);
    // Only the object file prefix and the arch are filled in; $1 to $4 stay in the rule as text.
    EXPECT_EQ(replacementOf(rules[0]), "/P/$1$2$3/Objects-normal/arm64/$4.o");
    EXPECT_EQ(replacementOf(rules[1]), "/E/bazel-out/");
    EXPECT_EQ(replacementOf(rules[2]), "/O/external/");
    EXPECT_EQ(replacementOf(rules[3]), "/S");
    EXPECT_EQ(replacementOf(rules[4]), "/D/Platforms/$1.platform/Developer/SDKs/$1");
}

TEST(ImportTest, TargetPathOverrideReplacesTheDefaultTargetDirectory) {
    const auto configuration = sampleConfiguration();
    // An empty override counts as none and gives the same rule as std::nullopt.
    EXPECT_EQ(replacementOf(Corvelle::remapRules(configuration, std::string())[0]),
              "/P/$1$2$3/Objects-normal/arm64/$4.o");
    // The override takes the place of $1$2$3, while $4 still names the object file.
    EXPECT_EQ(replacementOf(Corvelle::remapRules(configuration, std::string("App/Sources"))[0]),
              "/P/App/Sources/Objects-normal/arm64/$4.o");
}

TEST(ImportTest, ValuesAreInsertedUnchanged) {
    auto configuration = sampleConfiguration();
    // The space, the "$1" and the '=' must all come through without quoting or escaping.
    configuration.srcRoot = "/a b/$1=x";
    EXPECT_EQ(replacementOf(Corvelle::remapRules(configuration, std::nullopt)[3]), "/a b/$1=x");
}

TEST(ImportTest, ArgumentVectorHasFourteenArgumentsInOrder) {
    const auto arguments = Corvelle::importArguments(sampleConfiguration(), std::nullopt, "/tmp/R");
    ASSERT_EQ(arguments.size(), 14u);
    // Five pairs fill indexes 0 to 9, "-remap" at the even ones and its rule at the odd ones; the
    // four arguments after them make 14.
    for (std::size_t i = 0; i < 10; i += 2) EXPECT_EQ(arguments[i], "-remap");
    EXPECT_EQ(arguments[10], "-undo-rules_swift-renames");
    EXPECT_EQ(arguments[11], "-incremental");
    EXPECT_EQ(arguments[12], "@/tmp/R");
    EXPECT_EQ(arguments[13], "/store");
}

TEST(ImportTest, OneRunsArgumentsGiveEachTargetItsOwnRuleAndResponseFile) {
    // Made once and used for target after target: nothing of one target's arguments stays in the next.
    const auto configuration = sampleConfiguration();
    const Corvelle::ImportArguments run(configuration);
    // Targets without an override follow one that has it, so a rule left over from "App/Sources"
    // would show up in the next vector.
    const std::vector<std::pair<std::optional<std::string>, std::string>> targets{
        {std::string("App/Sources"), "/tmp/A"}, {std::nullopt, "/tmp/B"}, {std::string(), "/tmp/C"}, {std::string("Lib"), "/tmp/D"}};
    for (const auto& [override, responseFile] : targets) {
        EXPECT_EQ(run.forTarget(override, responseFile), Corvelle::importArguments(configuration, override, responseFile))
            << responseFile;
        const auto arguments = run.forTarget(override, responseFile);
        std::vector<std::string> rules;
        for (std::size_t i = 1; i < 10; i += 2) rules.push_back(arguments[i]);
        EXPECT_EQ(rules, Corvelle::remapRules(configuration, override)) << responseFile;
        EXPECT_EQ(arguments[12], "@" + responseFile);
    }
}

TEST(ImportTest, ResponseFileHoldsOnePrefixedLinePerStore) {
    // The prefix is put in front as it stands, so the slash between the two comes from "/proj/"
    // itself. The last line ends in a newline too.
    const std::string text = Corvelle::responseFileText({"a.indexstore", "b/c.indexstore"}, "/proj/");
    EXPECT_EQ(text, "/proj/a.indexstore\n/proj/b/c.indexstore\n"); // in the order of first addition
    // No stores give an empty text, not a blank line.
    EXPECT_EQ(Corvelle::responseFileText({}, "/proj/"), "");
}

TEST(ImportTest, RepeatedStoresAreDroppedOnlyWhenTheImportRuns) {
    auto configuration = sampleConfiguration();
    configuration.indexImport = TestSupport::kTrueProgram;
    // The repeated "a" is the probe: whether it is still there tells if import got as far as
    // removing repeats.
    Corvelle::IndexStores stores{"a", "b", "a"};

    Corvelle::WorkerResponseFile responseFiles;
    Corvelle::RunningImports stopped;
    // Stopped before import is called, so the call must return with the stores untouched, all
    // three entries included.
    stopped.stop(SIGTERM);
    Corvelle::import(stores, configuration, Corvelle::ImportArguments(configuration), std::nullopt, stopped, responseFiles);
    EXPECT_EQ(std::distance(stores.begin(), stores.end()), 3) << "a stopped run did work";

    Corvelle::RunningImports running;
    // The same stores go in again, still a, b, a; this time the repeat is dropped and the first
    // "a" keeps its place.
    Corvelle::import(stores, configuration, Corvelle::ImportArguments(configuration), std::nullopt, running, responseFiles);
    EXPECT_EQ(std::vector<std::string>(stores.begin(), stores.end()), (std::vector<std::string>{"a", "b"}));
}

} // namespace
