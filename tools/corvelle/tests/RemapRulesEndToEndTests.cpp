// The real driver runs the stand-in index import tool: its 14 arguments byte for byte, its response
// file, and the five rules turning the paths Bazel recorded into the paths of Xcode's own build.
#include "EndToEndHarness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using EndToEnd::Environment;
using EndToEnd::ImportRecord;
using EndToEnd::RunResult;
using TestSupport::writeFile;

namespace {

// Xcode's build settings for one run, and the values the driver derives from them.
struct BuildSettings {
    // In these tests this starts with /private/var/tmp, while the two Xcode roots below start with
    // /var/tmp. The rules must carry the shorter form, so the value cannot be compared with them
    // directly.
    std::string executionRoot;  // argument 1, as Bazel reports it
    std::string projectDir;
    std::string indexDataStoreDir;
    std::string projectTempDir;
    std::string action = "build";
    std::string archs = "arm64 x86_64";
    std::string developerDir = "/Applications/Xcode-16.3.app/Contents/Developer";
    std::string srcRoot;
    std::string objRoot;

    // What the driver makes of them, written out by hand for the settings the tests use.
    std::string objectFilePrefix;
    // One architecture out of `archs`: with "arm64 x86_64" the rules are expected to name arm64,
    // the first. A test that changes `archs` must change this field too, because nothing here
    // computes it.
    std::string arch = "arm64";
    std::string xcodeExecutionRoot;
    // The execution root without its last two folders, /execroot/_main. Rule 3 needs it because
    // external/ is expected beside execroot, not inside it.
    std::string xcodeOutputBase;
};

// One pair of filelist lines.
struct FilelistPair {
    // Relative to the project directory. The response file is expected to hold it with
    // `projectDir` and a slash in front.
    std::string indexStore;
    // May be empty. It is then still written as a blank line, and rule 1 falls back to "$1$2$3".
    std::string targetPathOverride;
};

// The rules as the index import tool must receive them, joined from their pieces one by one.
std::vector<std::string> expectedRules(const BuildSettings& settings, const std::string& targetPathOverride) {
    // The part before the "=" is the pattern, the part after it the replacement. $1 is
    // bazel-out/<configuration>/bin/, $2 the folders up to the target, $3 the name before _objs,
    // and $4 the object's name without .swift and .o. For
    // bin/_swift_incremental/Modules/Network/Network_objs/Client.swift.o, $2 is
    // "Modules/Network/", $3 "Network" and $4 "Client"; _swift_incremental/ is matched outside the
    // groups and so drops out. The first piece is made a std::string because two literals cannot
    // be joined with +.
    const std::string rule1 =
        std::string(R"rule(^(?:)rule") +
        R"rule(.*/[^/]+/(?:_)?fenwhistle(?:\.noindex)?/[^/]+_output_base/execroot/[^/]+)rule" +
        R"rule(/|\./)?(bazel-out/[^/]+/bin/)(?:_swift_incremental/)?(.*?)([^/]+)_objs/.*?([^/]+?)(?:\.swift)?\.o$=)rule" +
        settings.objectFilePrefix + "/" + (targetPathOverride.empty() ? "$1$2$3" : targetPathOverride) +
        "/Objects-normal/" + settings.arch + "/$4.o";
    // The match ends right after bazel-out/, so the rest of the path is kept as it was. Object
    // files fit this pattern as well; the expected paths need rule 1 to take them first, which is
    // why the order of the rules matters.
    const std::string rule2 =
        R"rule(^(?:.*/[^/]+/(?:_)?fenwhistle(?:\.noindex)?/[^/]+_output_base/execroot/[^/]+/|\./)?bazel-out/=)rule" +
        settings.xcodeExecutionRoot + "/bazel-out/";
    // The same optional prefix as in rule 2, but the replacement is the output base. An external/
    // path below execroot/_main therefore loses those two folders:
    // …_output_base/execroot/_main/external/x becomes …_output_base/external/x.
    const std::string rule3 =
        R"rule(^(?:.*/[^/]+/(?:_)?fenwhistle(?:\.noindex)?/[^/]+_output_base/execroot/[^/]+/|\./)?external/=)rule" +
        settings.xcodeOutputBase + "/external/";
    // Here the prefix is required, so a relative source path stays as it is. The pattern ends
    // before the slash, which lets the bare execution root become exactly SRCROOT. Results of rule
    // 2 such as /var/tmp/_fenwhistle/7f3a9c21e0_output_base/execroot/_main/bazel-out/… fit this
    // pattern too, so the expected paths hold only if a path is rewritten by one rule and then
    // left alone by the later ones.
    const std::string rule4 =
        R"rule(^.*/[^/]+/(?:_)?fenwhistle(?:\.noindex)?/[^/]+_output_base/execroot/[^/]+=)rule" + settings.srcRoot;
    // $1 is the SDK's name up to its first digit or dot. In …/SDKs/iPhoneSimulator17.0.sdk/usr it
    // is "iPhoneSimulator", and the unmatched "17.0.sdk/usr" follows the replacement, so the
    // version survives. The name also gives the platform folder, which a CommandLineTools path
    // lacks: MacOSX.sdk lands under Platforms/MacOSX.platform.
    const std::string rule5 =
        R"rule(^(?:.*?/[^/]+/Contents/Developer|(?:./)?DEVELOPER_DIR|/PLACEHOLDER_DEVELOPER_DIR|/Library/Developer/CommandLineTools).*?/SDKs/([^\d.]+)=)rule" +
        settings.developerDir + "/Platforms/$1.platform/Developer/SDKs/$1";
    return {rule1, rule2, rule3, rule4, rule5};
}

// The program's own name comes first, so the result has 15 entries: the response file is at index
// 13 and the data store at 14. The caller passes the response file's argument in, since its name
// differs from run to run.
std::vector<std::string> expectedArguments(const std::string& program, const BuildSettings& settings,
                                           const std::string& targetPathOverride,
                                           const std::string& responseFileArgument) {
    const auto rules = expectedRules(settings, targetPathOverride);
    return {program,  "-remap", rules[0], "-remap", rules[1], "-remap",
            rules[2], "-remap", rules[3], "-remap", rules[4], "-undo-rules_swift-renames",
            "-incremental", responseFileArgument, settings.indexDataStoreDir};
}

// Two lines for each pair, whatever they hold. An empty override leaves a blank line, which keeps
// the following pairs in step; skipping it would make the next store read as an override.
std::string filelistText(const std::vector<FilelistPair>& pairs) {
    std::string text;
    for (const auto& pair : pairs) {
        text += pair.indexStore + "\n" + pair.targetPathOverride + "\n";
    }
    return text;
}

// For comparing files whose lines may come in any order.
std::vector<std::string> sortedLines(const std::string& text) {
    auto lines = EndToEnd::splitLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// `SetUp` fills `settings_` for an ordinary build, a test may then change fields, and `importWith`
// reads them when it runs the driver. Changes made after that call affect the expected values but
// not the run.
class RemapRulesTest : public EndToEnd::EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        const std::string derivedData = pathIn("DerivedData/App-bqzvhkgfsmxq").string();
        settings_.executionRoot = "/private/var/tmp/_fenwhistle/7f3a9c21e0_output_base/execroot/_main";
        settings_.projectDir = pathIn("Projects/App").string();
        settings_.srcRoot = settings_.projectDir;
        settings_.indexDataStoreDir = derivedData + "/Index.noindex/DataStore";
        settings_.projectTempDir = derivedData + "/Build/Intermediates.noindex/App.build";
        settings_.objRoot = derivedData + "/Build/Intermediates.noindex";
        // For the "build" action object files go under PROJECT_TEMP_DIR itself. The "indexbuild"
        // test sets a different prefix.
        settings_.objectFilePrefix = settings_.projectTempDir;
        // Written out rather than cut from `executionRoot`, so that the driver's removal of
        // /private is checked against an independent value.
        settings_.xcodeExecutionRoot = "/var/tmp/_fenwhistle/7f3a9c21e0_output_base/execroot/_main";
        settings_.xcodeOutputBase = "/var/tmp/_fenwhistle/7f3a9c21e0_output_base";
    }

    Environment environment() const {
        return {
            {"OBJROOT", settings_.objRoot},
            {"PROJECT_DIR", settings_.projectDir},
            {"INDEX_DATA_STORE_DIR", settings_.indexDataStoreDir},
            {"PROJECT_TEMP_DIR", settings_.projectTempDir},
            {"ACTION", settings_.action},
            {"ARCHS", settings_.archs},
            {"DEVELOPER_DIR", settings_.developerDir},
            {"SRCROOT", settings_.srcRoot},
            {"XCODE_VERSION_ACTUAL", "1630"},
            {"INDEX_IMPORT", FAKE_INDEX_IMPORT_PATH},
            {"TMPDIR", temporaryDirectory().string()},
            {"FAKE_INDEX_IMPORT_RECORD_DIR", recordFolder().string()},
            {"FAKE_INDEX_IMPORT_PATHS", pathIn("sample-paths.txt").string()},
        };
    }

    // Given to the driver as TMPDIR and used for nothing else, so whatever is left in it after a
    // run came from that run.
    fs::path temporaryDirectory() const { return pathIn("tmp"); }
    fs::path recordFolder() const { return pathIn("records"); }

    // Runs the driver on one filelist of `pairs`; the stand-in rewrites `samplePaths`.
    std::vector<ImportRecord> importWith(const std::vector<FilelistPair>& pairs,
                                         const std::vector<std::string>& samplePaths = {}) {
        fs::create_directories(settings_.objRoot);
        makeFolder("tmp");
        makeFolder("records");
        std::string samples;
        for (const auto& path : samplePaths) {
            samples += path + "\n";
        }
        // Written even when there are no samples, so the path named in the environment exists in
        // every run.
        writeFile(pathIn("sample-paths.txt"), samples);
        const fs::path filelist = writeFile(pathIn("App.indexstore-filelist"), filelistText(pairs));

        const RunResult result =
            runProgram(CORVELLE_PATH, {settings_.executionRoot, filelist.string()}, environment());
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void. After a failed run the records are still read, so callers must check
        // their number before indexing them.
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, "");
        return EndToEnd::readImportRecords(recordFolder());
    }

    BuildSettings settings_;
};

// The record of the run whose response file names `indexStore`.
const ImportRecord& recordFor(const std::vector<ImportRecord>& records, const std::string& responseLine) {
    // Whole lines are compared, not parts of the text. The search also frees tests from assuming
    // which import ran first. The result refers into `records`, which must outlive it.
    const auto found = std::find_if(records.begin(), records.end(), [&](const ImportRecord& record) {
        const auto lines = EndToEnd::splitLines(record.responseFile);
        return std::find(lines.begin(), lines.end(), responseLine) != lines.end();
    });
    if (found == records.end()) {
        // There is no record to refer to, so the search throws; GoogleTest reports the exception
        // as a failure of the running test.
        throw std::runtime_error("no import run was given " + responseLine);
    }
    return *found;
}

const std::string kAppStore = "bazel-out/ios_sim_arm64-fastbuild-ST-2f1c3a/bin/App/App.indexstore";
const std::string kAppResourcesStore = "bazel-out/ios_sim_arm64-fastbuild-ST-2f1c3a/bin/App/AppResources.indexstore";
const std::string kNetworkStore = "bazel-out/ios_sim_arm64-fastbuild-ST-2f1c3a/bin/Modules/Network/Network.indexstore";

// Three stores but two different overrides, so two imports are expected: App with AppResources,
// and Network alone. The pairs sharing "App/Sources" are kept apart by another one, which shows
// that grouping does not depend on neighbouring lines.
const std::vector<FilelistPair> kTwoTargets = {
    {kAppStore, "App/Sources"},
    {kNetworkStore, ""},
    {kAppResourcesStore, "App/Sources"},
};

TEST_F(RemapRulesTest, PassesTheFourteenArgumentsInOrder) {
    const auto records = importWith(kTwoTargets);
    ASSERT_EQ(records.size(), 2u);

    for (const auto& [store, targetPathOverride] : {std::pair{kAppStore, std::string("App/Sources")}, std::pair{kNetworkStore, std::string()}}) {
        SCOPED_TRACE("target path override \"" + targetPathOverride + "\"");
        const ImportRecord& record = recordFor(records, settings_.projectDir + "/" + store);
        // Fourteen arguments and the program's name at index 0. Stopping here keeps the reads at
        // index 13 within bounds.
        ASSERT_EQ(record.arguments.size(), 15u);
        const std::string& responseArgument = record.arguments[13];
        // Must stop the test on failure: `substr(1)` below throws on an empty string.
        ASSERT_EQ(responseArgument.substr(0, 1), "@");
        EXPECT_EQ(fs::path(responseArgument.substr(1)).parent_path(), temporaryDirectory());
        // `regex_match` has to cover the whole file name, so an extension or lowercase digits
        // would fail.
        EXPECT_TRUE(std::regex_match(fs::path(responseArgument.substr(1)).filename().string(),
                                     std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << responseArgument;
        // The response argument is compared with itself here, which is why its folder and name are
        // checked separately above.
        EXPECT_EQ(record.arguments, expectedArguments(FAKE_INDEX_IMPORT_PATH, settings_, targetPathOverride, responseArgument));
    }
    EXPECT_NE(records[0].arguments[13], records[1].arguments[13]) << "each import has its own response file";
    EXPECT_TRUE(fs::is_empty(temporaryDirectory())) << "response files outlive their import";
}

TEST_F(RemapRulesTest, ResponseFileListsEachStoreBehindTheProjectDirectory) {
    const auto records = importWith(kTwoTargets);
    ASSERT_EQ(records.size(), 2u);

    const std::string prefix = settings_.projectDir + "/";
    const ImportRecord& app = recordFor(records, prefix + kAppStore);
    // Sorted on the left only; the expected list is already in order because "." sorts before "R",
    // placing App.indexstore ahead of AppResources.indexstore.
    EXPECT_EQ(sortedLines(app.responseFile), (std::vector<std::string>{prefix + kAppStore, prefix + kAppResourcesStore}));
    // Two prefixes, two store names and two line feeds. The exact size reveals extra bytes, such
    // as blank lines, that a comparison of split lines might not show.
    EXPECT_EQ(app.responseFile.size(), prefix.size() * 2 + kAppStore.size() + kAppResourcesStore.size() + 2)
        << "nothing but the two lines, each ending in a line feed";
    EXPECT_EQ(recordFor(records, prefix + kNetworkStore).responseFile, prefix + kNetworkStore + "\n");
}

TEST_F(RemapRulesTest, RulesTurnBazelPathsIntoXcodePaths) {
    const std::string P = settings_.objectFilePrefix;
    const std::string E = settings_.xcodeExecutionRoot;
    const std::string O = settings_.xcodeOutputBase;
    const std::string S = settings_.srcRoot;
    const std::string D = settings_.developerDir;
    const std::string cfg = "bazel-out/ios_sim_arm64-fastbuild-ST-2f1c3a/bin/";
    const std::string outputBase = "/private/var/tmp/_fenwhistle/7f3a9c21e0_output_base/execroot/_main/";
    // Has ".noindex" and no leading underscore, while the next root has both and `outputBase` only
    // the underscore. Together they exercise the optional parts of the folder name in the
    // patterns.
    const std::string indexOutputBase =
        "/Users/dev/Library/Developer/Xcode/DerivedData/App-bqzvhkgfsmxq/fenwhistle.noindex/indexbuild_output_base/execroot/_main/";
    const std::string hiddenIndexOutputBase =
        "/Users/dev/Library/Developer/Xcode/DerivedData/App-bqzvhkgfsmxq/_fenwhistle.noindex/indexbuild_output_base/execroot/_main/";

    struct Case {
        std::string input;
        std::string withOverride;     // target "App/Sources"
        std::string withoutOverride;  // the empty override: "$1$2$3"
    };
    // For paths outside rule 1, the one rule that uses the override: both imports must give the
    // same result.
    const auto same = [](std::string input, std::string output) { return Case{input, output, output}; };
    // With Tool_objs directly under bin/, $2 is empty and the result is
    // …/bin/Tool/Objects-normal/arm64/main.o. The _fenwhistle_dev path stays unchanged because the
    // patterns want a slash or ".noindex/" straight after the name.
    const std::vector<Case> cases = {
        // Rule 1: object files land in the target's Objects-normal folder.
        {cfg + "Modules/Network/Network_objs/Client.swift.o",
         P + "/App/Sources/Objects-normal/arm64/Client.o",
         P + "/" + cfg + "Modules/Network/Network/Objects-normal/arm64/Client.o"},
        {cfg + "_swift_incremental/Modules/Network/Network_objs/Client.swift.o",
         P + "/App/Sources/Objects-normal/arm64/Client.o",
         P + "/" + cfg + "Modules/Network/Network/Objects-normal/arm64/Client.o"},
        {"./" + cfg + "Modules/Legacy/Legacy_objs/Sources/Bridge.o",
         P + "/App/Sources/Objects-normal/arm64/Bridge.o",
         P + "/" + cfg + "Modules/Legacy/Legacy/Objects-normal/arm64/Bridge.o"},
        {outputBase + cfg + "App/App_objs/AppDelegate.swift.o",
         P + "/App/Sources/Objects-normal/arm64/AppDelegate.o",
         P + "/" + cfg + "App/App/Objects-normal/arm64/AppDelegate.o"},
        {indexOutputBase + cfg + "_swift_incremental/Tool_objs/main.swift.o",
         P + "/App/Sources/Objects-normal/arm64/main.o",
         P + "/" + cfg + "Tool/Objects-normal/arm64/main.o"},
        // Rule 2: other outputs under bazel-out/ go to Xcode's execution root.
        same(cfg + "Modules/Network/Network.swiftmodule", E + "/" + cfg + "Modules/Network/Network.swiftmodule"),
        same(cfg + "Modules/Network/libNetwork.a", E + "/" + cfg + "Modules/Network/libNetwork.a"),
        same("./" + cfg + "App/App.app/Info.plist", E + "/" + cfg + "App/App.app/Info.plist"),
        same(hiddenIndexOutputBase + cfg + "Modules/Network/Generated/Endpoints.swift",
             E + "/" + cfg + "Modules/Network/Generated/Endpoints.swift"),
        // Rule 3: external repositories live in the output base.
        same("external/swift_argument_parser/Sources/ArgumentParser/Parsing/Parser.swift",
             O + "/external/swift_argument_parser/Sources/ArgumentParser/Parsing/Parser.swift"),
        same("./external/com_google_protobuf/objectivec/GPBMessage.h",
             O + "/external/com_google_protobuf/objectivec/GPBMessage.h"),
        same(outputBase + "external/swift_collections/Sources/DequeModule/Deque.swift",
             O + "/external/swift_collections/Sources/DequeModule/Deque.swift"),
        // Rule 4: sources seen through an execution root are the project's own.
        same(outputBase + "App/Sources/AppDelegate.swift", S + "/App/Sources/AppDelegate.swift"),
        same(indexOutputBase + "Modules/Network/Sources/Client.swift", S + "/Modules/Network/Sources/Client.swift"),
        same("/private/var/tmp/_fenwhistle/7f3a9c21e0_output_base/execroot/_main", S),
        // Rule 5: SDKs of whatever developer folder Bazel saw move into this Xcode's.
        same("/Applications/Xcode.app/Contents/Developer/Platforms/iPhoneSimulator.platform/Developer/SDKs/"
             "iPhoneSimulator17.0.sdk/System/Library/Frameworks/UIKit.framework/Headers/UIKit.h",
             D + "/Platforms/iPhoneSimulator.platform/Developer/SDKs/"
                 "iPhoneSimulator17.0.sdk/System/Library/Frameworks/UIKit.framework/Headers/UIKit.h"),
        same("/Applications/Xcode-15.4.0.app/Contents/Developer/Platforms/MacOSX.platform/Developer/SDKs/"
             "MacOSX14.5.sdk/usr/include/stdio.h",
             D + "/Platforms/MacOSX.platform/Developer/SDKs/MacOSX14.5.sdk/usr/include/stdio.h"),
        same("DEVELOPER_DIR/Platforms/iPhoneOS.platform/Developer/SDKs/iPhoneOS17.2.sdk/usr/lib/swift/"
             "Foundation.swiftmodule",
             D + "/Platforms/iPhoneOS.platform/Developer/SDKs/iPhoneOS17.2.sdk/usr/lib/swift/Foundation.swiftmodule"),
        same("./DEVELOPER_DIR/Platforms/WatchSimulator.platform/Developer/SDKs/WatchSimulator10.2.sdk/usr/include/os/log.h",
             D + "/Platforms/WatchSimulator.platform/Developer/SDKs/WatchSimulator10.2.sdk/usr/include/os/log.h"),
        same("/PLACEHOLDER_DEVELOPER_DIR/Platforms/AppleTVSimulator.platform/Developer/SDKs/AppleTVSimulator17.0.sdk/"
             "usr/include/stdlib.h",
             D + "/Platforms/AppleTVSimulator.platform/Developer/SDKs/AppleTVSimulator17.0.sdk/usr/include/stdlib.h"),
        same("/Library/Developer/CommandLineTools/SDKs/MacOSX.sdk/usr/include/string.h",
             D + "/Platforms/MacOSX.platform/Developer/SDKs/MacOSX.sdk/usr/include/string.h"),
        // No rule: relative sources, system paths, and an output base outside a folder named for Bazel.
        same("App/Sources/AppDelegate.swift", "App/Sources/AppDelegate.swift"),
        same("/usr/include/stdio.h", "/usr/include/stdio.h"),
        same("/private/var/tmp/_fenwhistle_dev/7f3a9c21e0_output_base/execroot/_main/App/Sources/AppDelegate.swift",
             "/private/var/tmp/_fenwhistle_dev/7f3a9c21e0_output_base/execroot/_main/App/Sources/AppDelegate.swift"),
        // Bazel's default output base (macOS's and Linux's), which has no "_output_base" folder:
        // its paths pass every rule unchanged, objects and external sources included.
        same("/private/var/tmp/_bazel_dev/7f3a9c21e0/execroot/_main/bazel-out/" + std::string("ios-fastbuild/bin/App/App_objs/A.swift.o"),
             "/private/var/tmp/_bazel_dev/7f3a9c21e0/execroot/_main/bazel-out/ios-fastbuild/bin/App/App_objs/A.swift.o"),
        same("/home/dev/.cache/bazel/_bazel_dev/7f3a9c21e0/execroot/_main/external/lib/L.swift",
             "/home/dev/.cache/bazel/_bazel_dev/7f3a9c21e0/execroot/_main/external/lib/L.swift"),
    };

    std::vector<std::string> inputs;
    for (const auto& c : cases) {
        inputs.push_back(c.input);
    }
    const auto records = importWith(kTwoTargets, inputs);
    ASSERT_EQ(records.size(), 2u);
    const auto& app = recordFor(records, settings_.projectDir + "/" + kAppStore).remapped;
    const auto& network = recordFor(records, settings_.projectDir + "/" + kNetworkStore).remapped;
    // Results are matched to cases by position, so the counts must agree before the loop indexes
    // them.
    ASSERT_EQ(app.size(), cases.size());
    ASSERT_EQ(network.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(app[i], cases[i].withOverride) << cases[i].input;
        EXPECT_EQ(network[i], cases[i].withoutOverride) << cases[i].input;
    }
}

TEST_F(RemapRulesTest, IndexBuildPutsObjectFilesIntoTheBuildIntermediates) {
    const std::string derivedData = pathIn("DerivedData/App-bqzvhkgfsmxq").string();
    settings_.action = "indexbuild";
    settings_.projectTempDir = derivedData + "/Index.noindex/Build/Intermediates.noindex/App.build";
    // The prefix is the temporary folder with Index.noindex/ taken out:
    // …/Index.noindex/Build/Intermediates.noindex/App.build becomes
    // …/Build/Intermediates.noindex/App.build. Objects of an index build are thus named as an
    // ordinary build would name them.
    settings_.objectFilePrefix = derivedData + "/Build/Intermediates.noindex/App.build";

    const std::string object = "bazel-out/ios_sim_arm64-fastbuild-ST-2f1c3a/bin/App/App_objs/AppDelegate.swift.o";
    const auto records = importWith({{kAppStore, "App/Sources"}}, {object});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].remapped,
              std::vector<std::string>{settings_.objectFilePrefix + "/App/Sources/Objects-normal/arm64/AppDelegate.o"});
    ASSERT_EQ(records[0].arguments.size(), 15u);
    EXPECT_EQ(records[0].arguments,
              expectedArguments(FAKE_INDEX_IMPORT_PATH, settings_, "App/Sources", records[0].arguments[13]));
}

TEST_F(RemapRulesTest, PassesValuesWithDollarsEqualSignsAndSpacesUnchanged) {
    // "$1" looks like a group and "=" like the separator of a rule, yet both are expected in the
    // arguments exactly as given. No sample paths are passed, so this test covers what the tool
    // receives, not how it applies such rules.
    settings_.executionRoot = "/private/var/tmp/_fenwhistle/a b$1=c_output_base/execroot/_main";
    settings_.xcodeExecutionRoot = "/var/tmp/_fenwhistle/a b$1=c_output_base/execroot/_main";
    settings_.xcodeOutputBase = "/var/tmp/_fenwhistle/a b$1=c_output_base";
    settings_.projectDir = pathIn("My Projects/App $(SRCROOT)=1").string();
    // Unlike in `SetUp`, this differs from `projectDir`. Rule 4 must use this one and the response
    // file the other, so mixing them up would show.
    settings_.srcRoot = "/Users/dev/My App=$2";
    settings_.developerDir = "/Applications/Xcode $beta=2.app/Contents/Developer";
    settings_.projectTempDir = pathIn("Derived Data/Build/Intermediates.noindex/App $x=y.build").string();
    settings_.objectFilePrefix = settings_.projectTempDir;
    settings_.indexDataStoreDir = pathIn("Derived Data/Index $=.noindex/DataStore").string();
    // A single architecture other than the default, so a driver that always wrote arm64 would
    // fail.
    settings_.archs = "arm64e";
    settings_.arch = "arm64e";
    const std::string store = "bazel-out/cfg/bin/My Lib/$lib=1.indexstore";
    const std::string override = "App Sources/$TARGET=1 x";

    const auto records = importWith({{store, override}});
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].arguments.size(), 15u);
    EXPECT_EQ(records[0].arguments,
              expectedArguments(FAKE_INDEX_IMPORT_PATH, settings_, override, records[0].arguments[13]));
    // The store's line carries no quotes or escapes, in spite of its spaces and dollar sign.
    EXPECT_EQ(records[0].responseFile, settings_.projectDir + "/" + store + "\n");
}

} // namespace
