// The real stub in a fake Xcode whose swiftc starts the real Swift compiler: version queries answered
// byte for byte, preview thunks really compiled, and every compile step of a real package build replayed.
#include "FakeXcode.hpp"
#include "Files.hpp"
#include "PackageBuild.hpp"
#include "RealToolchain.hpp"

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace Brassard::testing;
using TestSupport::readFile;
using TestSupport::RunResult;
using TestSupport::writeFile;

namespace {

using Args = std::vector<std::string>;

#ifdef __APPLE__
// Relative to the developer directory, which sdk() puts in front of it.
constexpr const char* kSdkInsideXcode = "Platforms/MacOSX.platform/Developer/SDKs/MacOSX.sdk";
#else
constexpr const char* kSdkInsideXcode = "Platforms/Linux.platform/Developer/SDKs/Linux.sdk";
#endif

// The fixture lets the same arguments go to the real compiler directly and to the stub, under one
// environment, so that a test can compare the two runs. Without a real toolchain the tests are
// skipped, not failed.
class RealCompiler : public ::testing::Test {
protected:
    // The order matters: the work folder and the environment have to be ready before
    // installRealCompiler, because on macOS realSdk runs xcrun with both, and the script it writes
    // needs the toolchain's path.
    void SetUp() override {
        std::string reason;
        const auto found = RealToolchain::find(reason);
        if (!found) REAL_TOOLCHAIN_SKIP(reason);
        toolchain = *found;
        // The path goes between single quotes in a shell script, where a quote of its own would
        // end the quoting early.
        ASSERT_EQ(toolchain.swiftc.string().find('\''), std::string::npos) << toolchain.swiftc;
        fs::create_directories(work);
        environment = {"PATH=" + xcode.binDir() + ":/usr/bin:/bin", "HOME=" + work, "TMPDIR=" + work};
        installRealCompiler();
    }

    // Xcode's swiftc becomes a script that execs the real one, which keeps its own path and so
    // finds its resources; the SDK inside the fake Xcode is a link to the real one.
    void installRealCompiler() {
        const std::string swiftc = xcode.developerDir() + "/Toolchains/XcodeDefault.xctoolchain/usr/bin/swiftc";
        // exec replaces the shell, so the compiler's exit status and output come back with nothing
        // in between, and "$@" hands on arguments with spaces unsplit.
        writeFile(swiftc, "#!/bin/sh\nexec '" + toolchain.swiftc.string() + "' \"$@\"\n");
        fs::permissions(swiftc, fs::perms(0755));
        // Just the parent is made, as the last component has to be free for the link.
        fs::create_directories(fs::path(sdk()).parent_path());
        fs::create_directory_symlink(realSdk(), sdk());
    }

    fs::path realSdk() {
#ifdef __APPLE__
        // xcrun ends its answer with a newline, which would otherwise become part of the path the
        // link points to.
        const RunResult run = TestSupport::runToEnd({"/usr/bin/xcrun", {"--show-sdk-path"}}, {environment, work});
        std::string path = run.standardOutput;
        while (!path.empty() && path.back() == '\n') path.pop_back();
        return path;
#else
        return "/"; // the compiler's own resources hold the standard library; the SDK is the sysroot
#endif
    }

    std::string sdk() const { return xcode.developerDir() + "/" + kSdkInsideXcode; }

    // The reference run: it starts the toolchain's swiftc itself, past both the stub and the
    // script in the fake Xcode.
    RunResult runCompiler(const Args& args) { return TestSupport::runToEnd({toolchain.swiftc, args}, {environment, work}); }
    // The working directory is the caller's choice because a package's steps replay in the package
    // folder, while the other runs stay in `work`, where relative response files are found.
    RunResult runStub(const Args& args, const fs::path& workingDirectory) {
        return TestSupport::runToEnd({BRASSARD_PATH, args}, {environment, workingDirectory});
    }

    // A preview-thunk compile step as Xcode writes it: the SDK inside Xcode on the command line, the
    // rest in two response files (one named relative to the working directory), a quoted source path.
    Args previewThunkStep(const std::string& source) {
        // Writes the source and both response files before returning the arguments, so the
        // compiler's and the stub's run read the same input. A second call in one test would
        // overwrite them.
        const std::string thunk = work + "/ContentView.1.preview-thunk.swift";
        writeFile(thunk, source);
        // A module cache below the work folder keeps the compiler from writing to one elsewhere.
        writeFile(work + "/module.rsp", "-module-name\nApp\n-parse-as-library\n-module-cache-path\n" + work +
                                            "/ModuleCache\n");
        writeFile(work + "/sources.rsp", "-c\n\"" + thunk + "\"\n-o\n" + object() + "\n");
        return {"-sdk", sdk(), "@" + work + "/module.rsp", "@sources.rsp"};
    }
    std::string object() const { return work + "/ContentView.1.preview-thunk.o"; }

    // Declared before `work`, whose initializer uses it: members are initialized in the order of
    // declaration.
    FakeXcode xcode;
    std::string work = xcode / "work";
    RealToolchain::Toolchain toolchain;
    std::vector<std::string> environment;
};

// Non-fatal checks, so a mismatch in status still shows the differences in both output streams.
void expectSameRun(const RunResult& stub, const RunResult& compiler) {
    EXPECT_EQ(stub.exitStatus, compiler.exitStatus);
    EXPECT_EQ(stub.standardOutput, compiler.standardOutput);
    EXPECT_EQ(stub.standardError, compiler.standardError);
}

TEST_F(RealCompiler, VersionQueriesAnswerExactlyAsTheCompiler) {
    for (const std::string option : {"--version", "-v"}) {
        SCOPED_TRACE(option);
        const RunResult compiler = runCompiler({option});
        ASSERT_EQ(compiler.exitStatus, 0) << compiler;
        // Both streams are joined because the answer may come on either; two empty answers would
        // compare equal below and prove nothing.
        EXPECT_NE(compiler.standardOutput + compiler.standardError, "");
        expectSameRun(runStub({option}, work), compiler);
    }
}

TEST_F(RealCompiler, PreviewThunkIsCompiledIntoTheCompilersObjectFile) {
    const Args step = previewThunkStep("func __preview_greeting() -> String { \"Hello, \" + \"previews\" }\n");
    const RunResult compiler = runCompiler(step);
    ASSERT_EQ(compiler.exitStatus, 0) << compiler;
    const std::string compiled = readFile(object());
    ASSERT_FALSE(compiled.empty());
    // With the reference object gone, the file found after the stub's run can't be a leftover of
    // the compiler's own.
    fs::remove(object());

    expectSameRun(runStub(step, work), compiler);
    ASSERT_TRUE(fs::exists(object()));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two binary files into the log.
    EXPECT_TRUE(readFile(object()) == compiled) << "the stub's run left another object file than the compiler's";
}

TEST_F(RealCompiler, PreviewThunkTypeErrorEndsWithTheCompilersStatusAndDiagnostic) {
    const Args step = previewThunkStep("let count: Int = \"three\"\n");
    const RunResult compiler = runCompiler(step);
    ASSERT_NE(compiler.exitStatus, 0) << compiler;
    // Column 18 is the opening quote of "three": `let count: Int = ` takes the 17 characters
    // before it. The check makes sure that the compiler failed for the type error and not for some
    // problem of setup.
    EXPECT_NE(compiler.standardError.find("ContentView.1.preview-thunk.swift:1:18: error: cannot convert value of type"),
              std::string::npos)
        << compiler.standardError;

    expectSameRun(runStub(step, work), compiler);
    EXPECT_FALSE(fs::exists(object()));
}

// Replaying the real build ---------------------------------------------------------------------

// The compile steps the package's build must have: one per module and configuration.
struct ExpectedStep {
    const char* configuration;
    const char* module;
    bool wholeModule;
};
// Debug steps compile file by file and release steps the whole module, so the replay goes through
// both ways of naming dependency files.
constexpr ExpectedStep kExpectedSteps[] = {
    {"debug", "Geometry", false},
    {"debug", "Layout", false},
    {"release", "Geometry", true},
    {"release", "Layout", true},
};

// What a compile step's command line says about its outputs (separate option and value only).
struct StepOptions {
    std::string module;
    bool wholeModule = false;
    fs::path outputFileMap;
    fs::path modulePath;
    fs::path headerPath;
    std::vector<fs::path> responseFiles;
};

// Starts at 1, past the compiler's path. A value isn't skipped after its option but looked at as
// an item in its turn, and when an option is repeated the last value stays. Options that are
// absent leave their field empty.
StepOptions optionsOf(const Args& commandLine) {
    StepOptions options;
    for (std::size_t i = 1; i < commandLine.size(); ++i) {
        const std::string& item = commandLine[i];
        const bool hasValue = i + 1 < commandLine.size();
        if (item == "-wmo" || item == "-whole-module-optimization") options.wholeModule = true;
        if (item.rfind('@', 0) == 0) options.responseFiles.emplace_back(item.substr(1));
        // The last item has nothing after it, so reading i + 1 below would run past the end.
        if (!hasValue) continue;
        if (item == "-module-name") options.module = commandLine[i + 1];
        if (item == "-output-file-map") options.outputFileMap = commandLine[i + 1];
        if (item == "-emit-module-path") options.modulePath = commandLine[i + 1];
        if (item == "-emit-objc-header-path") options.headerPath = commandLine[i + 1];
    }
    return options;
}

// The path is taken by value, so replace_extension changes a copy and the caller's stays as it
// was.
fs::path withExtension(fs::path path, const char* extension) { return path.replace_extension(extension); }

// The whole-module rule: the map's path less its last 19 characters, then "-master.d" or "-primary.d".
fs::path wholeModuleDependencies(const StepOptions& options, const char* which) {
    const std::string map = options.outputFileMap.string();
    // "output-file-map.json" has 20 characters, so one is left of it: /b/output-file-map.json
    // becomes /b/o, then /b/o-master.d.
    return map.substr(0, map.size() - 19) + which + ".d";
}

// Every output the stub's rules name for the step: the dependency files (the map's "dependencies",
// or the two whole-module names), the module and its three companions, the header.
std::set<fs::path> outputsNamedByTheRules(const StepOptions& options) {
    // Holds what the rules name, whether or not the real build wrote it; the caller sorts that out
    // against the build's record.
    std::set<fs::path> named;
    if (options.wholeModule) {
        named.insert(wholeModuleDependencies(options, "-master"));
        named.insert(wholeModuleDependencies(options, "-primary"));
    } else {
        // The map has an entry per source file, and entries without a text under "dependencies"
        // are passed over.
        const boost::json::value map = boost::json::parse(readFile(options.outputFileMap.string()));
        for (const auto& entry : map.as_object()) {
            const auto* dependencies = entry.value().as_object().if_contains("dependencies");
            if (dependencies != nullptr && dependencies->is_string()) named.insert(dependencies->as_string().c_str());
        }
    }
    for (const char* extension : {"", ".swiftdoc", ".swiftsourceinfo", ".swiftinterface"}) {
        // The empty extension stands for the module file itself; sending it through withExtension
        // would strip ".swiftmodule" from the path.
        named.insert(*extension == '\0' ? options.modulePath : withExtension(options.modulePath, extension));
    }
    named.insert(options.headerPath);
    return named;
}

// The files the stub makes that the real build does not, each with its reason. Nothing else may differ.
struct AllowedDifference {
    // Also the key under which the replay groups the paths, so that a failure can print them below
    // their explanation.
    const char* reason;
    std::function<std::vector<fs::path>(const StepOptions&)> paths;
};
const AllowedDifference kAllowedDifferences[] = {
    {"module interface: SwiftPM builds without library evolution, so the compiler writes no .swiftinterface, "
     "while the stub's rule names one beside every module",
     [](const StepOptions& options) {
         return std::vector<fs::path>{withExtension(options.modulePath, ".swiftinterface")};
     }},
    {"whole-module dependency files: the stub names them after the map's path less 19 characters, which for "
     "SwiftPM's output-file-map.json gives o-master.d and o-primary.d; the compiler writes the dependency file "
     "of the map's \"\" entry (MODULE.d), which the whole-module rule does not read",
     [](const StepOptions& options) {
         // File-by-file steps add nothing here, as their dependency files come from the map and
         // are compared with the real ones.
         return options.wholeModule ? std::vector<fs::path>{wholeModuleDependencies(options, "-master"),
                                                            wholeModuleDependencies(options, "-primary")}
                                    : std::vector<fs::path>{};
     }},
};

// Paths are relative to the folder, so the sets of two trees, the moved build and the replayed
// one, can be compared directly. Folders are left out, since the replay recreates them itself.
std::set<fs::path> filesBelow(const fs::path& folder) {
    std::set<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder));
    }
    return files;
}

std::string listed(const std::set<fs::path>& paths) {
    std::ostringstream text;
    for (const auto& path : paths) text << "\n  " << path.string();
    return text.str();
}

// The build folder is moved aside as the real build's record; in its place stand its folders and
// the steps' inputs (maps, response files) only, so the command lines replay unchanged.
fs::path emptiedOfOutputs(const fs::path& buildFolder, const std::vector<StepOptions>& steps) {
    // A sibling name made by adding to the text, not a child path: a folder can't be renamed into
    // itself.
    const fs::path real = buildFolder.string() + ".real";
    fs::rename(buildFolder, real);
    for (const auto& entry : fs::recursive_directory_iterator(real)) {
        // The whole tree of folders is made first, because copy_file below doesn't create missing
        // parents.
        if (entry.is_directory()) fs::create_directories(buildFolder / entry.path().lexically_relative(real));
    }
    for (const auto& step : steps) {
        // The input's place in the record is found by swapping the root: BUILD/M.build/x is copied
        // from BUILD.real/M.build/x. That needs inputs below the build folder, and copy_file
        // throws if the target is already there, so two steps can't share one.
        for (const auto& input : step.responseFiles) fs::copy_file(real / input.lexically_relative(buildFolder), input);
        fs::copy_file(real / step.outputFileMap.lexically_relative(buildFolder), step.outputFileMap);
    }
    return real;
}

// Builds the package for real, moves the outputs aside, runs the stub on the same command lines
// and compares the two sets of files. Outputs named by the rules that the compiler wrote have to
// come from the stub too, and what the stub alone makes has to equal the allowed differences.
TEST_F(RealCompiler, ReplaysEveryCompileStepOfARealPackageBuild) {
    const fs::path package = xcode / "Shapes";
    std::vector<PackageBuild> builds;
    // Both configurations are built before the replay moves a build folder, so SwiftPM doesn't
    // meet a tree altered by it.
    for (const std::string configuration : {"debug", "release"}) {
        builds.push_back(buildPackage(toolchain, package, configuration, xcode / "swiftpm"));
    }

    for (const auto& build : builds) {
        SCOPED_TRACE(build.configuration);
        std::vector<StepOptions> steps;
        std::map<std::string, bool> wholeModuleByModule;
        for (const auto& step : build.steps) {
            steps.push_back(optionsOf(step.commandLine));
            // Keyed by module, so the comparison below sees which modules were compiled and how,
            // not the order of the steps.
            wholeModuleByModule[steps.back().module] = steps.back().wholeModule;
        }
        std::map<std::string, bool> expected;
        for (const auto& step : kExpectedSteps) {
            // The std::string on the right makes this a comparison of text, not of pointers.
            if (step.configuration == build.configuration) expected[step.module] = step.wholeModule;
        }
        // Fatal, as a wrong set of steps would make the rest meaningless; it also comes before the
        // build folder is moved.
        ASSERT_EQ(wholeModuleByModule, expected) << "the compile steps of the manifest (module, whole-module)";

        const fs::path real = emptiedOfOutputs(build.buildFolder, steps);
        // Taken after the inputs are restored and before the stub runs: what is there later and
        // not in this set was created by the stub.
        const std::set<fs::path> inputs = filesBelow(build.buildFolder);
        for (const auto& step : build.steps) {
            SCOPED_TRACE(step.name);
            // The first item is the real compiler's path; the stub takes its place and gets the
            // remaining arguments unchanged.
            const RunResult run = runStub(Args(step.commandLine.begin() + 1, step.commandLine.end()), package);
            EXPECT_EQ(run.exitStatus, 0) << run;
            EXPECT_EQ(run.standardOutput + run.standardError, "");
        }

        // The record holds all files of the real build, the steps' inputs among them, not just the
        // outputs named by the rules.
        const std::set<fs::path> produced = filesBelow(real);
        std::set<fs::path> created;
        for (const auto& file : filesBelow(build.buildFolder)) {
            if (inputs.count(file) == 0) created.insert(file);
        }
        std::set<fs::path> expectedExtras;
        std::map<std::string, std::set<fs::path>> pathsByReason;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.module);
            std::size_t namedAndProduced = 0;
            for (const auto& path : outputsNamedByTheRules(step)) {
                const fs::path relative = path.lexically_relative(build.buildFolder);
                // A named file that the real build didn't write is no failure at this point; if
                // the stub made it, it turns up among the extras below.
                if (produced.count(relative) == 0) continue;
                ++namedAndProduced;
                EXPECT_EQ(created.count(relative), 1u) << "the compiler wrote it, the stub did not: " << relative;
                if (created.count(relative) != 0) {
                    // The stub's outputs are empty placeholders, so the names are compared with
                    // the real build's but not the contents.
                    EXPECT_EQ(fs::file_size(path), 0u) << relative;
                }
            }
            // Keeps the loop from passing with nothing compared. A whole-module step names 7
            // files: 2 dependency files, the module with 3 companions and the header. Less the 3
            // allowed differences, 4 remain that the compiler writes as well.
            EXPECT_GE(namedAndProduced, 4u) << "too few real outputs named by the rules to compare";
            for (const auto& difference : kAllowedDifferences) {
                for (const auto& path : difference.paths(step)) {
                    // Both sets take relative paths, like filesBelow, or the comparison with the
                    // extras could not match.
                    expectedExtras.insert(path.lexically_relative(build.buildFolder));
                    pathsByReason[difference.reason].insert(path.lexically_relative(build.buildFolder));
                }
            }
        }
        std::set<fs::path> extras;
        for (const auto& file : created) {
            if (produced.count(file) == 0) extras.insert(file);
        }
        std::string explained;
        for (const auto& [reason, paths] : pathsByReason) explained += "\n" + reason + ":" + listed(paths);
        // Equality works both ways: an unexplained extra file fails, and so does an allowed
        // difference that no longer occurs, which keeps the list of differences up to date.
        EXPECT_EQ(extras, expectedExtras) << "made by the stub only:" << listed(extras)
                                          << "\nthe allowed differences:" << explained;
    }
}

} // namespace
