// The real driver on index stores that the real Swift compiler wrote, one per module, laid out in a
// fake Bazel execution root: the targets and response files it hands the stand-in import tool, the
// repair of real records, and the five rules applied to the paths recorded in the stores' units.
#include "EndToEndHarness.hpp"
#include "RealToolchain.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using EndToEnd::Environment;
using EndToEnd::ImportRecord;
using EndToEnd::RunResult;
using TestSupport::writeFile;

namespace {

constexpr const char* kBin = "bazel-out/k8-dbg/bin";
constexpr const char* kArch = "arm64";
constexpr const char* kDeveloperDir = "/Applications/Xcode.app/Contents/Developer";

// One Bazel target built from a module of the example package, compiled in this order.
struct BazelTarget {
    const char* module;
    const char* package;             // Bazel package below the execution root; external/... for another repository
    const char* targetPathOverride;  // its filelist's second line
};
constexpr BazelTarget kTargets[] = {
    {"Geometry", "external/geometry", ""},
    {"Layout", "Shapes/Layout", "Shapes/Layout"},
};

std::string storeOf(const BazelTarget& target) {
    return std::string(kBin) + "/" + target.package + "/" + target.module + ".indexstore";
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// One line of the stand-in's "units" file: a recorded path and what the rules made of it.
struct UnitPath {
    std::string unit;  // "STORE UNIT-NAME" of the unit it belongs to
    std::string kind;  // main, output or dependency
    std::string recorded;
    std::string remapped;
};

std::vector<UnitPath> unitPathsOf(const ImportRecord& record) {
    std::vector<UnitPath> paths;
    std::string unit;
    for (const auto& line : EndToEnd::splitLines(TestSupport::readFile(record.folder / "units"))) {
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        const std::string kind = line.substr(0, first);
        const std::string recorded = line.substr(first + 1, second - first - 1);
        const std::string rest = line.substr(second + 1);
        if (kind == "unit") {
            unit = recorded + " " + rest;
        } else {
            paths.push_back({unit, kind, recorded, rest});
        }
    }
    return paths;
}

class RealIndexStoreTest : public EndToEnd::EndToEndTest {
protected:
    void SetUp() override {
        EndToEndTest::SetUp();
        std::string reason;
        const auto found = RealToolchain::find(reason);
        if (!found) REAL_TOOLCHAIN_SKIP(reason);
        toolchain = *found;
        executionRoot = pathIn("bazel/_fenwhistle/7f3a9c21e0_output_base/execroot/_main").string();
        for (const auto& target : kTargets) compile(target);
    }

    // Compiles the module's sources from the execution root, with relative paths as Bazel gives them.
    void compile(const BazelTarget& target) {
        const fs::path root = executionRoot;
        const std::string output = std::string(kBin) + "/" + target.package;
        fs::create_directories(root / output);
        std::string map = "{";
        std::vector<std::string> arguments{"-parse-as-library", "-module-name", target.module, "-emit-module",
                                           "-emit-module-path", output + "/" + target.module + ".swiftmodule",
                                           "-index-store-path", storeOf(target), "-index-ignore-system-modules",
                                           "-module-cache-path", std::string(kBin) + "/_swift_module_cache",
                                           "-I", std::string(kBin) + "/external/geometry", "-c"};
        for (const auto& entry : fs::directory_iterator(fs::path(EXAMPLE_PACKAGE_SOURCE) / "Sources" / target.module)) {
            const std::string source = std::string(target.package) + "/" + entry.path().filename().string();
            fs::create_directories(root / target.package);
            fs::copy_file(entry.path(), root / source);
            arguments.push_back(source);
            map += std::string(map.size() > 1 ? "," : "") + "\"" + source + "\": {\"object\": \"" + output + "/" +
                   target.module + "_objs/" + entry.path().filename().string() + ".o\"}";
        }
        writeFile(root / output / (std::string(target.module) + ".output_file_map.json"), map + "}");
        arguments.insert(arguments.end(), {"-output-file-map", output + "/" + target.module + ".output_file_map.json"});
        const RunResult result = runProgram(toolchain.swiftc, arguments,
                                            {{"PATH", toolchain.binFolder.string() + ":/usr/bin:/bin"},
                                             {"HOME", temporaryFolder().string()},
                                             {"TMPDIR", temporaryFolder().string()}},
                                            root);
        ASSERT_TRUE(result.succeeded()) << "swiftc for " << target.module << ": " << result;
        ASSERT_TRUE(fs::is_directory(root / storeOf(target) / "v5/units")) << storeOf(target);
    }

    // Xcode's settings for a build of the project, and the values the driver derives from them.
    std::string xcodeExecutionRoot() const {
        return startsWith(executionRoot, "/private") ? executionRoot.substr(8) : executionRoot;
    }
    std::string xcodeOutputBase() const { return fs::path(xcodeExecutionRoot()).parent_path().parent_path().string(); }
    std::string srcRoot() const { return pathIn("Projects/Shapes").string(); }
    std::string objectFilePrefix() const {
        return pathIn("DerivedData/Build/Intermediates.noindex/Shapes.build").string();
    }
    fs::path recordsFolder() const { return pathIn("DerivedData/Index.noindex/DataStore/v5/records"); }

    Environment environment() {
        Environment settings{
            {"OBJROOT", makeFolder("DerivedData/Build/Intermediates.noindex").string()},
            {"PROJECT_DIR", executionRoot},
            {"INDEX_DATA_STORE_DIR", pathIn("DerivedData/Index.noindex/DataStore").string()},
            {"PROJECT_TEMP_DIR", objectFilePrefix()},
            {"ACTION", "build"},
            {"ARCHS", kArch},
            {"DEVELOPER_DIR", kDeveloperDir},
            {"SRCROOT", srcRoot()},
            {"XCODE_VERSION_ACTUAL", "1630"},
            {"INDEX_IMPORT", FAKE_INDEX_IMPORT_PATH},
            {"TMPDIR", makeFolder("tmp").string()},
            {"FAKE_INDEX_IMPORT_RECORD_DIR", makeFolder("records").string()},
        };
        if (toolchain.indexStoreLibrary) {
            settings["FAKE_INDEX_IMPORT_INDEXSTORE_LIBRARY"] = toolchain.indexStoreLibrary->string();
        }
        return settings;
    }

    // Runs the driver with one filelist per target, as Xcode's build would.
    std::vector<ImportRecord> importAll() {
        std::vector<std::string> arguments{executionRoot};
        for (const auto& target : kTargets) {
            arguments.push_back(
                writeFile(pathIn(std::string(target.module) + ".indexstore-filelist"),
                          storeOf(target) + "\n" + target.targetPathOverride + "\n")
                    .string());
        }
        const RunResult result = runProgram(CORVELLE_PATH, arguments, environment());
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_EQ(result.standardOutput + result.standardError, "");
        return EndToEnd::readImportRecords(pathIn("records"));
    }

    RealToolchain::Toolchain toolchain;
    std::string executionRoot;
};

TEST_F(RealIndexStoreTest, ImportsEachRealStoreAsItsTargetAndRepairsItsRecords) {
    // The real records as an earlier import left them, with modes the compiler never writes.
    std::vector<fs::path> items;
    fs::create_directories(recordsFolder());
    for (const auto& target : kTargets) {
        fs::copy(fs::path(executionRoot) / storeOf(target) / "v5/records", recordsFolder(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    for (const auto& entry : fs::recursive_directory_iterator(recordsFolder())) items.push_back(entry.path());
    ASSERT_FALSE(items.empty());
    std::sort(items.rbegin(), items.rend()); // contents before their folder
    for (const auto& item : items) fs::permissions(item, fs::perms(fs::is_directory(item) ? 0555 : 0444));
    const mode_t recordsMode = modeOf(recordsFolder());

    const std::vector<ImportRecord> records = importAll();
    // Each run's response file names one real store, and its first rule places the objects as that
    // store's target: by its override, or by the default of the rule's captured groups.
    std::map<std::string, std::string> placedByResponse;
    for (const auto& target : kTargets) {
        EXPECT_FALSE(fs::is_empty(fs::path(executionRoot) / storeOf(target) / "v5/units"));
        placedByResponse[executionRoot + "/" + storeOf(target) + "\n"] =
            *target.targetPathOverride == '\0' ? "$1$2$3" : target.targetPathOverride;
    }
    std::set<std::string> responses;
    for (const auto& record : records) {
        responses.insert(record.responseFile);
        ASSERT_EQ(placedByResponse.count(record.responseFile), 1u)
            << "a response file of no store: " << record.responseFile;
        ASSERT_EQ(record.arguments.size(), 15u);
        const std::string placement = "=" + objectFilePrefix() + "/" + placedByResponse[record.responseFile] +
                                      "/Objects-normal/" + kArch + "/$4.o";
        const std::string& rule1 = record.arguments[2];
        EXPECT_EQ(rule1.substr(rule1.size() - std::min(rule1.size(), placement.size())), placement);
    }
    EXPECT_EQ(responses.size(), std::size(kTargets)) << "one run per store";

    for (const auto& item : items) {
        EXPECT_EQ(modeOf(item), fs::is_directory(item) ? 0755u : 0644u) << item;
    }
    EXPECT_EQ(modeOf(recordsFolder()), recordsMode);
}

TEST_F(RealIndexStoreTest, RulesTurnThePathsOfRealUnitsIntoXcodes) {
    if (!toolchain.indexStoreLibrary) {
        REAL_TOOLCHAIN_SKIP("no index store library beside " + toolchain.swiftc.string() +
                            ": the rules are checked on sample paths only (RemapRulesEndToEndTests)");
    }
    // What the compiler recorded (below the execution root) and where Xcode's build keeps the same file.
    struct Expected {
        std::string kind;
        std::string recorded;
        std::string xcode;
    };
    const std::string root = executionRoot + "/";
    const std::string bin = root + kBin;
    const std::string objects = "/Objects-normal/" + std::string(kArch) + "/";
    const std::vector<Expected> table = {
        {"main", root + "external/geometry/Point.swift", xcodeOutputBase() + "/external/geometry/Point.swift"},
        {"output", bin + "/external/geometry/Geometry_objs/Point.swift.o",
         objectFilePrefix() + "/" + kBin + "/external/geometry/Geometry" + objects + "Point.o"},
        {"main", root + "external/geometry/Size.swift", xcodeOutputBase() + "/external/geometry/Size.swift"},
        {"output", bin + "/external/geometry/Geometry_objs/Size.swift.o",
         objectFilePrefix() + "/" + kBin + "/external/geometry/Geometry" + objects + "Size.o"},
        {"main", root + "Shapes/Layout/Row.swift", srcRoot() + "/Shapes/Layout/Row.swift"},
        {"output", bin + "/Shapes/Layout/Layout_objs/Row.swift.o",
         objectFilePrefix() + "/Shapes/Layout" + objects + "Row.o"},
        {"dependency", bin + "/external/geometry/Geometry.swiftmodule",
         xcodeExecutionRoot() + "/" + kBin + "/external/geometry/Geometry.swiftmodule"},
    };

    std::vector<UnitPath> paths;
    for (const auto& record : importAll()) {
        const auto found = unitPathsOf(record);
        paths.insert(paths.end(), found.begin(), found.end());
    }
    for (const auto& row : table) {
        const auto match = std::find_if(paths.begin(), paths.end(), [&](const UnitPath& path) {
            return path.kind == row.kind && path.recorded == row.recorded;
        });
        ASSERT_NE(match, paths.end()) << "no unit recorded the " << row.kind << " " << row.recorded;
        EXPECT_EQ(match->remapped, row.xcode) << row.recorded;
    }
    // Everything else a unit recorded inside the execution root moves to Xcode's folders by the rule
    // for its area: bazel-out/ to Xcode's execution root (rule 2; the same text here, as the root does
    // not begin with /private, yet not the source root that rule 4 would give), external/ to the output
    // base (rule 3), the rest to the source root (rule 4). Paths outside it (the toolchain's modules)
    // stay, unless they lie in an SDK inside a developer directory (rule 5, for macOS SDKs).
    for (const auto& path : paths) {
        SCOPED_TRACE(path.kind + " " + path.recorded);
        if (path.kind == "output") continue; // object files: the table's rule 1 cases
        if (startsWith(path.recorded, root)) {
            const std::string relative = path.recorded.substr(root.size());
            const std::string xcode = startsWith(relative, "bazel-out/") ? xcodeExecutionRoot() + "/" + relative
                                      : startsWith(relative, "external/") ? xcodeOutputBase() + "/" + relative
                                                                          : srcRoot() + "/" + relative;
            EXPECT_EQ(path.remapped, xcode);
        } else if (path.recorded.find("/Contents/Developer/") != std::string::npos &&
                   path.recorded.find("/SDKs/") != std::string::npos) {
            EXPECT_TRUE(startsWith(path.remapped, std::string(kDeveloperDir) + "/Platforms/")) << path.remapped;
        } else {
            EXPECT_EQ(path.remapped, path.recorded);
        }
    }
}

} // namespace
