// The real stub run as Xcode runs it, in a fake Xcode tree: version queries, preview forwarding,
// response files and the placeholder outputs, with their exact messages and statuses.
#include "FakeXcode.hpp"
#include "Files.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

using namespace Brassard::testing;
using namespace TestSupport;

namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

// Given to files before a run, so that a refreshed time stands clearly apart from one left alone.
constexpr std::time_t kLongAgo = 1000000000; // 2001

// GoogleTest builds a new fixture for each test, so the fake Xcode, the logs and the outputs of
// one test do not reach the next.
class Stub : public ::testing::Test {
protected:
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order they are declared.
    FakeXcode xcode;
    std::string work = xcode / "work";
    std::string o = xcode / "o";

    // Both folders have to exist before a run: work is the stub's working directory, and outputs
    // in a missing folder are passed over in silence, which would look like a stub that did
    // nothing.
    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(o);
    }

    // A compile step: PATH names the fake Xcode, as Xcode's own compile steps would have it.
    RunResult compile(const Args& args) { return runStub(args, xcode.binDir() + ":/usr/bin:/bin", work); }

    std::optional<Args> compilerArgs() const { return FakeXcode::compilerArgs(xcode.developerDir()); }

    // Just a path text; no such folder is made. The stub has to work out the developer directory
    // from the wording of the path.
    std::string sdk() const {
        return xcode.developerDir() + "/Platforms/iPhoneSimulator.platform/Developer/SDKs/iPhoneSimulator.sdk";
    }

    // Output on either stream counts as a failure, even if the status is 0.
    static void expectQuietSuccess(const RunResult& run) {
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, "");
    }
    // The message is compared whole, so it must come without a line feed at its end.
    static void expectFailure(const RunResult& run, const std::string& message) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, message);
    }
    static void expectFreshEmptyFile(const std::string& path) {
        // The assertion leaves this helper but not the calling test, so a loop over several files
        // reports each one that is missing. It also keeps readFile from being called on a file
        // that is not there.
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(readFile(path), "") << path;
    }
};

// Version query -------------------------------------------------------------------------------

TEST_F(Stub, VersionQueryRunsTheCompilerOfTheFirstNonEmptyPathPiece) {
    // In a PATH, "$BIN" stands for the fake Xcode's bin folder, "$OTHER" for that of an Xcode
    // without a compiler.
    const std::string other = xcode / "Other.app/Contents/Developer";
    // This tree is never created. The expected path shows the derivation: the "/usr/bin" at the
    // end of the PATH piece gives way to the toolchain's folder.
    const std::string missingCompiler =
        "error: cannot start '" + other + "/Toolchains/XcodeDefault.xctoolchain/usr/bin/swiftc': No such file or directory";
    // Expected when the first non-empty piece is not an Xcode's, even if a later one is, and when
    // there is no non-empty piece at all. An unset PATH has a message of its own.
    const std::string notXcode = "error: Xcode based bin PATH not set";
    struct Case {
        std::string what;
        Args args;
        std::optional<std::string> path; // nothing: PATH unset
        int status;
        std::string out;
        std::string err;
        bool compilerRuns;
    };
    // In "::$BIN" the first two pieces are empty and skipped, so the third decides. In
    // "/usr/bin:$BIN" the first piece is not empty, so the search ends there and the good one
    // behind it is not tried.
    const Case cases[] = {
        {"its streams and status are the compiler's", {"--version"}, "$BIN:/usr/bin", 7, "stand-in swiftc answered\n",
         "stand-in swiftc diagnostics\n", true},
        {"empty pieces are skipped, -v forwarded", {"-v"}, "::$BIN", 7, "stand-in swiftc answered\n",
         "stand-in swiftc diagnostics\n", true},
        {"only the first piece counts", {"--version"}, "/usr/bin:$BIN", 1, "", notXcode, false},
        {"no PATH", {"--version"}, std::nullopt, 1, "", "error: PATH not set", false},
        {"an empty PATH", {"-v"}, "", 1, "", notXcode, false},
        {"a PATH of one empty piece", {"-v"}, ":", 1, "", notXcode, false},
        {"a PATH of empty pieces", {"-v"}, ":::", 1, "", notXcode, false},
        {"no compiler in that Xcode", {"--version"}, "$OTHER", 1, "", missingCompiler, false},
    };
    // 7 differs from 0 and from the 1 that the stub gives for its own errors, so it can only have
    // come from the compiler.
    FakeXcode::setCompilerStatus(xcode.developerDir(), 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A log left by the row before would make a row in which no compiler runs look as if one
        // had.
        FakeXcode::forgetCompilerRuns(xcode.developerDir());
        std::optional<std::string> path = c.path;
        if (path) {
            // The 4 and the 6 below are the lengths of "$BIN" and "$OTHER". Only the first
            // occurrence is replaced, which is enough as no row holds a token twice.
            if (const auto at = path->find("$BIN"); at != std::string::npos) path->replace(at, 4, xcode.binDir());
            if (const auto at = path->find("$OTHER"); at != std::string::npos) path->replace(at, 6, other + "/usr/bin");
        }
        const RunResult run = runStub(c.args, path, work);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.standardOutput, c.out);
        EXPECT_EQ(run.standardError, c.err);
        // One comparison covers both cases: the exact arguments if the compiler should run, and no
        // log at all if it should not.
        EXPECT_EQ(compilerArgs(), c.compilerRuns ? std::optional<Args>(c.args) : std::nullopt);
    }
}

// A version query is a single argument in the exact spelling. "--version x" and "-v -v" have two,
// the others differ in case, so all four run as compile steps with nothing to do.
TEST_F(Stub, OtherSpellingsAreCompileSteps) {
    for (const Args& args : {Args{"--version", "x"}, Args{"--VERSION"}, Args{"-V"}, Args{"-v", "-v"}}) {
        expectQuietSuccess(compile(args));
    }
    // One check after the loop covers all the runs, because nothing removes the log once a
    // compiler has written it.
    EXPECT_EQ(compilerArgs(), std::nullopt);
}

// Preview forwarding ---------------------------------------------------------------------------

TEST_F(Stub, PreviewThunkForwardsArgumentsUnchangedToSdkOwnersCompiler) {
    // The thunk is named only inside this file, so the stub must read it to see that this is a
    // preview. "@thunk.rsp" is relative to the stub's working directory.
    writeFile(work + "/thunk.rsp", "/src/ContentView.1.preview-thunk.swift\n");
    for (const int status : {0, 3}) {
        FakeXcode::setCompilerStatus(xcode.developerDir(), status);
        const RunResult run = compile({"-sdk", sdk(), "@thunk.rsp"});
        EXPECT_EQ(run.exitStatus, status);
        EXPECT_EQ(run.standardOutput, "stand-in swiftc answered\n");
        EXPECT_EQ(compilerArgs(), (Args{"-sdk", sdk(), "@thunk.rsp"}));
    }
}

TEST_F(Stub, PreviewThunkCompilerEndedBySignalGivesTheSignalsNumber) {
    writeFile(xcode.developerDir() + "/Toolchains/XcodeDefault.xctoolchain/usr/bin/swiftc.signal", "KILL\n");
    const RunResult run = compile({"-sdk", sdk(), "/src/V.preview-thunk.swift"});
    // The bare number of SIGKILL, not the 128 + 9 = 137 that a shell would report.
    EXPECT_EQ(run.exitStatus, 9);
    EXPECT_EQ(run.standardError, "stand-in swiftc diagnostics\n");
}

// The options here would each produce files in a compile step; forwarding takes precedence and
// leaves all outputs to the real compiler.
TEST_F(Stub, PreviewThunkTouchesNoPlaceholders) {
    const RunResult run = compile({"-sdk", sdk(), "/src/V.preview-thunk.swift", "-emit-module-path", o + "/M.swiftmodule",
                                 "-wmo", "-emit-objc-header-path", o + "/M-Swift.h"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(fs::exists(o + "/M.swiftmodule"));
    EXPECT_FALSE(fs::exists(o + "/M-Swift.h"));
    // Stops the test if there is no log, since the next line looks into the optional.
    ASSERT_TRUE(compilerArgs());
    // The eight are -sdk and its path, the thunk, -emit-module-path and its path, -wmo, and
    // -emit-objc-header-path and its path.
    EXPECT_EQ(compilerArgs()->size(), 8u);
}

TEST_F(Stub, PreviewThunkUsesFirstOfTwoDeveloperDirectories) {
    const std::string inner = xcode.developerDir() + "/Inner.app/Contents/Developer";
    // The inner tree gets a working compiler too, so a wrong choice would run it and leave a log
    // there instead of merely failing to start.
    FakeXcode::installCompiler(inner);
    // Holds "/Contents/Developer" twice: once from the outer Xcode and once from Inner.app inside
    // it. The outer one must win.
    const std::string twice = inner + "/SDKs/x.sdk";
    EXPECT_EQ(compile({"-sdk", twice, "V.preview-thunk.swift"}).exitStatus, 0);
    EXPECT_EQ(compilerArgs(), (Args{"-sdk", twice, "V.preview-thunk.swift"}));
    EXPECT_EQ(FakeXcode::compilerArgs(inner), std::nullopt);
}

TEST_F(Stub, PreviewThunkSdkValueCanBeWmo) {
    // "-wmo" is taken as the SDK path, against a working directory inside the Xcode tree.
    const std::string inside = xcode.developerDir() + "/work";
    fs::create_directories(inside);
    // PATH names no Xcode here, so the compiler can only have been found through the SDK path,
    // which becomes the working directory plus "/-wmo".
    const RunResult run = runStub({"-sdk", "-wmo", "V.preview-thunk.swift"}, "/usr/bin", inside);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(compilerArgs(), (Args{"-sdk", "-wmo", "V.preview-thunk.swift"}));

    // The same arguments from the usual work folder, which lies beside Xcode.app and not in it, so
    // the joined path leads to no developer directory.
    const RunResult outside = compile({"-sdk", "-wmo", "V.preview-thunk.swift"});
    expectFailure(outside, "error: Failed to parse DEVELOPER_DIR from '-sdk'. Using /usr/bin/swiftc.");
}

TEST_F(Stub, PreviewThunkWithoutSdk) {
    // The -sdk comes last and has no item to take, so it counts as not given.
    expectFailure(compile({"V.preview-thunk.swift", "-sdk"}), "error: No such argument '-sdk'. Using /usr/bin/swiftc.");
    EXPECT_EQ(compilerArgs(), std::nullopt);
}

TEST_F(Stub, PreviewThunkWithSdkOutsideXcode) {
    const std::string message = "error: Failed to parse DEVELOPER_DIR from '-sdk'. Using /usr/bin/swiftc.";
    // The SDK has to lie beneath a developer directory. The directory itself is not enough, with
    // or without a slash at its end, and the command line tools folder has no such part in its
    // path.
    for (const std::string& path : {xcode.developerDir(), xcode.developerDir() + "/",
                                    std::string("/Library/Developer/CommandLineTools/SDKs/MacOSX.sdk")}) {
        expectFailure(compile({"-sdk", path, "V.preview-thunk.swift"}), message);
    }
    EXPECT_EQ(compilerArgs(), std::nullopt);
}

TEST_F(Stub, PreviewThunkWithMissingCompilerFailsNamingIt) {
    // The folder is not created: the developer directory is taken from the text of the path, and
    // the failure comes only when the compiler is started.
    const std::string other = xcode / "Other.app/Contents/Developer";
    const RunResult run = compile({"-sdk", other + "/SDKs/x.sdk", "V.preview-thunk.swift"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "error: cannot start '" + other +
                           "/Toolchains/XcodeDefault.xctoolchain/usr/bin/swiftc': No such file or directory");
}

TEST_F(Stub, OutputFileMapCancelsPreviewForwarding) {
    // The raw string is broken up to insert the output folder, giving {"V.swift": {"dependencies":
    // "<o>/V.d"}}.
    writeFile(o + "/map.json", R"({"V.swift": {"dependencies": ")" + o + R"(/V.d"}})");
    // With a map present the thunk is an ordinary input, so the run is a silent compile step that
    // touches V.d.
    expectQuietSuccess(compile({"-sdk", sdk(), "V.preview-thunk.swift", "-output-file-map", o + "/map.json"}));
    EXPECT_EQ(compilerArgs(), std::nullopt);
    expectFreshEmptyFile(o + "/V.d");
}

// Response files -------------------------------------------------------------------------------

TEST_F(Stub, ResponseFileWithQuotesAndAnOptionOnItsLastLine) {
    fs::create_directories(o + "/with space");
    // The quotes around a line are dropped and the space inside the path stays. The header option
    // ends the file without a value, so it takes the next item of the command line, M-Swift.h.
    writeFile(work + "/args.rsp", "-c\n\"-emit-module-path\"\n\"" + o +
                                      "/with space/M.swiftmodule\"\n-emit-objc-header-path\n");
    expectQuietSuccess(compile({"@" + work + "/args.rsp", o + "/with space/M-Swift.h"}));
    for (const char* name : {"M.swiftmodule", "M.swiftdoc", "M.swiftsourceinfo", "M.swiftinterface", "M-Swift.h"}) {
        expectFreshEmptyFile(o + "/with space/" + name);
    }
}

TEST_F(Stub, OutputFileMapOptionBeforeResponseFileTakesItsFirstLine) {
    // The option in front of "@args.rsp" gets the file's first line, not the text "@args.rsp". The
    // map named there does not exist, which does no harm because -wmo uses only its name.
    writeFile(work + "/args.rsp", "\"" + o + "/App-OutputFileMap.json\"\n-wmo\n");
    expectQuietSuccess(compile({"-output-file-map", "@args.rsp"}));
    expectFreshEmptyFile(o + "/App-master.d");
    expectFreshEmptyFile(o + "/App-primary.d");
}

// All arguments are scanned before any output is touched, so the module path given ahead of the
// bad file has no effect.
TEST_F(Stub, MissingResponseFileFailsBeforeAnythingIsTouched) {
    const RunResult run = compile({"-emit-module-path", o + "/M.swiftmodule", "@" + work + "/missing.rsp"});
    expectFailure(run, "error: cannot read response file '" + work + "/missing.rsp': No such file or directory");
    EXPECT_FALSE(fs::exists(o + "/M.swiftmodule"));
}

// Whole-module dependency files ----------------------------------------------------------------

TEST_F(Stub, WholeModuleDependencyFilesNamedAfterTheMap) {
    for (const char* flag : {"-wmo", "-whole-module-optimization"}) {
        // Emptied for each flag, or the files made for the first would hide a second flag that did
        // nothing.
        fs::remove_all(o);
        fs::create_directories(o);
        // "-OutputFileMap.json" has 19 characters. Cut from the 22 of "App-OutputFileMap.json"
        // they leave "App", to which "-master.d" and "-primary.d" are added.
        expectQuietSuccess(compile({flag, "-output-file-map", o + "/App-OutputFileMap.json"}));
        expectFreshEmptyFile(o + "/App-master.d");
        expectFreshEmptyFile(o + "/App-primary.d");
        EXPECT_FALSE(fs::exists(o + "/App-OutputFileMap.json")) << "the map is neither needed nor made";
    }
}

TEST_F(Stub, WholeModuleCutsNineteenCharactersWhateverTheyAre) {
    // The name has 26 + 5 = 31 characters; without the last 19, the 12 from "a" to "l" remain.
    expectQuietSuccess(compile({"-output-file-map", o + "/abcdefghijklmnopqrstuvwxyz.json", "-wmo"}));
    expectFreshEmptyFile(o + "/abcdefghijkl-master.d");
    expectFreshEmptyFile(o + "/abcdefghijkl-primary.d");
}

TEST_F(Stub, WholeModuleCutCountsCharactersNotBytes) {
    // "-ÖutputFileMäp.jsön": nineteen characters, twenty-two bytes.
    expectQuietSuccess(compile({"-wmo", "-output-file-map", o + "/Äpp-\xC3\x96utputFileM\xC3\xA4p.js\xC3\xB6n"}));
    // A cut of nineteen bytes would leave three of the twenty-two, the "-" and the two bytes of
    // "Ö", and give "Äpp-Ö-master.d".
    expectFreshEmptyFile(o + "/Äpp-master.d");
    expectFreshEmptyFile(o + "/Äpp-primary.d");
}

TEST_F(Stub, WholeModuleRefreshesExistingDependencyFiles) {
    writeFile(o + "/App-master.d", "dependencies: a b\n");
    // Set after the write, which would itself move both times to now.
    setFileTimes(o + "/App-master.d", {kLongAgo, kLongAgo});
    // Taken before the run and in whole seconds, so the comparison has to allow equal times.
    const std::time_t before = std::time(nullptr);
    expectQuietSuccess(compile({"-wmo", "-output-file-map", o + "/App-OutputFileMap.json"}));
    EXPECT_GE(fileTimes(o + "/App-master.d").modified, before);
    // Only the modification time may move. This is checked before the contents are read, as
    // reading can change the access time.
    EXPECT_EQ(fileTimes(o + "/App-master.d").accessed, kLongAgo);
    EXPECT_EQ(readFile(o + "/App-master.d"), "dependencies: a b\n");
}

// Map-driven dependency files ------------------------------------------------------------------

TEST_F(Stub, MapDependencyFilesTouchedOldOnesRefreshedContentsKept) {
    writeFile(o + "/a.d", "a.o: a.swift\n");
    setFileTimes(o + "/a.d", {kLongAgo, kLongAgo});
    // One entry for each situation: an existing file, a new one next to a "swift-dependencies"
    // path, one in a missing folder, one relative to the working directory, and one without
    // "dependencies". Only the "dependencies" paths may be touched.
    writeFile(o + "/map.json", R"({
  "/s/a.swift": {"object": ")" + o + R"(/a.o", "dependencies": ")" + o + R"(/a.d"},
  "/s/b.swift": {"dependencies": ")" + o + R"(/b.d", "swift-dependencies": ")" + o + R"(/b.swiftdeps"},
  "/s/c.swift": {"dependencies": ")" + o + R"(/missing/c.d"},
  "/s/d.swift": {"dependencies": "rel/d.d"},
  "": {"swift-dependencies": ")" + o + R"(/master.swiftdeps"}
})");
    // Needed for "rel/d.d", since the stub makes no folders itself; o/missing is left out on
    // purpose.
    fs::create_directories(work + "/rel");
    const std::time_t before = std::time(nullptr);
    expectQuietSuccess(compile({"-output-file-map", o + "/map.json", "-c"}));

    EXPECT_GE(fileTimes(o + "/a.d").modified, before);
    EXPECT_EQ(fileTimes(o + "/a.d").accessed, kLongAgo);
    EXPECT_EQ(readFile(o + "/a.d"), "a.o: a.swift\n");
    expectFreshEmptyFile(o + "/b.d");
    expectFreshEmptyFile(work + "/rel/d.d");
    EXPECT_FALSE(fs::exists(o + "/missing")) << "no folder is made";
    EXPECT_FALSE(fs::exists(o + "/a.o"));
    EXPECT_FALSE(fs::exists(o + "/b.swiftdeps"));
    EXPECT_FALSE(fs::exists(o + "/master.swiftdeps"));
}

TEST_F(Stub, WrongShapedMapTouchesNothing) {
    // All three are valid JSON of the wrong shape: an object with one value that is a string, an
    // array, and a bare string. In the first, the well-formed entry "a" is passed over along with
    // the bad "b".
    const std::string maps[] = {
        R"({"a": {"dependencies": ")" + o + R"(/a.d"}, "b": ")" + o + R"(/b.d"})",
        R"([{"dependencies": ")" + o + R"(/a.d"}])",
        R"(")" + o + R"(/a.d")",
    };
    for (const std::string& map : maps) {
        writeFile(o + "/map.json", map);
        // Unlike broken JSON, a wrong shape is no error: the run succeeds and goes on to the
        // module files.
        expectQuietSuccess(compile({"-output-file-map", o + "/map.json", "-emit-module-path", o + "/M.swiftmodule"}));
        EXPECT_FALSE(fs::exists(o + "/a.d")) << map;
        EXPECT_FALSE(fs::exists(o + "/b.d")) << map;
        EXPECT_TRUE(fs::exists(o + "/M.swiftmodule")) << "the module files are still made";
    }
}

// Without -wmo the map has to be read, and that happens before the module files and the header are
// touched, so a failure leaves no outputs behind.
TEST_F(Stub, MissingMapFailsBeforeTheModuleFiles) {
    const RunResult run = compile({"-output-file-map", o + "/missing.json", "-emit-module-path", o + "/M.swiftmodule",
                                 "-emit-objc-header-path", o + "/M-Swift.h"});
    expectFailure(run, "error: cannot read output file map '" + o + "/missing.json': No such file or directory");
    EXPECT_FALSE(fs::exists(o + "/M.swiftmodule"));
    EXPECT_FALSE(fs::exists(o + "/M-Swift.h"));
}

TEST_F(Stub, InvalidMapFailsBeforeTheModuleFiles) {
    // The byte FF cannot occur in UTF-8. The last map is well formed but 100000 arrays deep, and
    // must end in an ordinary error instead of exhausting the stack.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"a\": {\"dependencies\": \"" + o + "/a.d\"},}", "trailing comma"},
        {"{\"a\": {\"dependencies\": \"" + o + "/a.d\"}", "cut short"},
        {"{\"a\": {\"dependencies\": \"" + o + "/\xFF.d\"}}", "invalid UTF-8"},
        {"{\"a\": {}} // comment", "comment"},
        {"{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}", "nesting"},
    };
    // Stops at "at byte " because the position differs from case to case.
    const std::string prefix = "error: invalid JSON in output file map '" + o + "/map.json' at byte ";
    for (const auto& [map, what] : cases) {
        writeFile(o + "/map.json", map);
        const RunResult run = compile({"-output-file-map", o + "/map.json", "-emit-module-path", o + "/M.swiftmodule"});
        EXPECT_EQ(run.exitStatus, 1) << what;
        // Searching backwards from 0 can match only at the very start, so this asks whether the
        // message begins with the prefix.
        EXPECT_EQ(run.standardError.rfind(prefix, 0), 0u) << what << ": " << run.standardError;
        EXPECT_NE(run.standardError.back(), '\n') << what;
        EXPECT_FALSE(fs::exists(o + "/M.swiftmodule")) << what;
        EXPECT_FALSE(fs::exists(o + "/a.d")) << what;
    }
}

TEST_F(Stub, MapWhoseDependencyPathHoldsANulFailsTouchingNothing) {
    // The system would take the path up to the NUL: another file than the map names.
    const std::string map = o + "/map.json";
    writeFile(map, "{\"a\": {\"dependencies\": \"" + o + "/a.d\"}, \"b\": {\"dependencies\": \"" + o +
                       "/b.d\\u0000.swiftdeps\"}}");
    const RunResult run = compile({"-output-file-map", map, "-emit-module-path", o + "/M.swiftmodule"});
    expectFailure(run, "error: invalid output file map '" + map +
                           "': a \"dependencies\" path holds a NUL character (\\u0000)");
    EXPECT_FALSE(fs::exists(o + "/a.d"));
    EXPECT_FALSE(fs::exists(o + "/b.d"));
    EXPECT_FALSE(fs::exists(o + "/M.swiftmodule"));
}

TEST_F(Stub, MapThatIsAFolderFails) {
    fs::create_directories(o + "/map.json");
    const RunResult run = compile({"-output-file-map", o + "/map.json"});
    expectFailure(run, "error: cannot read output file map '" + o + "/map.json': Is a directory");
}

TEST_F(Stub, LargeMapTouchesEveryDependencyFile) {
    std::string map = "{";
    for (int i = 0; i < 1500; ++i) {
        const std::string n = std::to_string(i);
        // The comma goes in front of each entry but the first, because a trailing one would make
        // the map invalid.
        map += (i ? ",\n" : "\n") + std::string("\"/s/F") + n + ".swift\": {\"object\": \"" + o + "/F" + n +
               ".o\", \"dependencies\": \"" + o + "/F" + n + ".d\", \"swift-dependencies\": \"" + o + "/F" + n +
               ".swiftdeps\"}";
    }
    map += "\n}";
    writeFile(o + "/map.json", map);
    expectQuietSuccess(compile({"-output-file-map", o + "/map.json"}));
    // Asserts instead of expecting, so a broken run stops at the first missing file and does not
    // report up to 1500.
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(fs::exists(o + "/F" + std::to_string(i) + ".d")) << i;
}

// Module files and header ----------------------------------------------------------------------

TEST_F(Stub, ModuleCompanionsReplaceTheExtensionOrAreAddedToTheName) {
    // "M.swiftmodule" swaps its extension for each companion's; "M" has none to swap, so the
    // companions' are added to it.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"M.swiftmodule", {"M.swiftdoc", "M.swiftinterface", "M.swiftmodule", "M.swiftsourceinfo"}},
        {"M", {"M", "M.swiftdoc", "M.swiftinterface", "M.swiftsourceinfo"}},
    };
    for (const auto& [module, made] : cases) {
        SCOPED_TRACE(module);
        fs::remove_all(o);
        fs::create_directories(o);
        expectQuietSuccess(compile({"-emit-module-path", o + "/" + module}));
        for (const auto& name : made) expectFreshEmptyFile(o + "/" + name);
        // Four entries, with the four names found above, leave no room for any other file.
        EXPECT_EQ(std::distance(fs::directory_iterator(o), fs::directory_iterator()), 4) << "and nothing else";
    }
}

TEST_F(Stub, ExistingModuleKeepsItsContents) {
    writeFile(o + "/M.swiftmodule", "real module bytes");
    // Comes after the write, so that the old times are the ones the stub finds.
    setFileTimes(o + "/M.swiftmodule", {kLongAgo, kLongAgo});
    const std::time_t before = std::time(nullptr);
    expectQuietSuccess(compile({"-emit-module-path", o + "/M.swiftmodule"}));
    EXPECT_GE(fileTimes(o + "/M.swiftmodule").modified, before);
    EXPECT_EQ(fileTimes(o + "/M.swiftmodule").accessed, kLongAgo);
    EXPECT_EQ(readFile(o + "/M.swiftmodule"), "real module bytes"); // last: reading sets the access time
}

TEST_F(Stub, HeaderWithoutModulePath) {
    expectQuietSuccess(compile({"-emit-objc-header-path", o + "/M-Swift.h"}));
    expectFreshEmptyFile(o + "/M-Swift.h");
    // The header option alone makes no module companions.
    EXPECT_EQ(std::distance(fs::directory_iterator(o), fs::directory_iterator()), 1);
}

TEST_F(Stub, OutputsInMissingFoldersArePassedOver) {
    // Covers module files, header and whole-module dependency files in one run. A missing folder
    // is neither created nor reported, and the status stays 0.
    expectQuietSuccess(compile({"-emit-module-path", o + "/none/M.swiftmodule", "-emit-objc-header-path",
                                o + "/none/M-Swift.h", "-wmo", "-output-file-map", o + "/none/App-OutputFileMap.json"}));
    EXPECT_FALSE(fs::exists(o + "/none"));
}

// "-o" is not among the options the scan knows, so even the object file it names is not made.
TEST_F(Stub, CompileStepWithoutRecognisedOptionsTouchesNothing) {
    expectQuietSuccess(compile({"-c", "-module-name", "App", "/s/a.swift", "-o", o + "/a.o"}));
    EXPECT_TRUE(fs::is_empty(o));
    EXPECT_TRUE(fs::is_empty(work));
}

} // namespace
