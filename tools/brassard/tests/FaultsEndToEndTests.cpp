// The real stub under faults and at size: placeholders on a full disk, refused reads and writes
// (as "nobody" through setpriv when the tests run as root), 100,000 "@" lines, a JSON map nested
// 100,000 deep, a 1 MB "-sdk" path and a 10 MB line: each ends as promised, in bounded memory.
#include "FakeXcode.hpp"
#include "StubFaults.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <ostream>

using namespace Brassard::testing;
using namespace TestSupport;
using Faults::MeasuredRun;

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr std::time_t kLongAgo = 1000000000; // 2001
constexpr std::size_t kMegabyte = 1024 * 1024;

class StubFaultTest : public ::testing::Test {
protected:
    FakeXcode xcode;
    std::string work = xcode / "work";
    std::string o = xcode / "o";
    // Declared after the fake Xcode, so mounts inside it are undone before its folder is removed.
    std::vector<std::unique_ptr<Faults::TmpfsMount>> mounts;

    void SetUp() override {
        fs::create_directories(work);
        fs::create_directories(o);
    }

    // A tmpfs at `relative` inside the fake Xcode's folder; the empty text, and the reason, on failure.
    std::string mountTmpfs(const std::string& relative, const std::string& options, std::string& reason) {
        auto mounted = Faults::TmpfsMount::mount(xcode / relative, options, reason);
        if (!mounted) return {};
        mounts.push_back(std::move(mounted));
        return xcode / relative;
    }

    MeasuredRun stub(const Args& args, bool asNobody = false) { return runStubMeasured(args, work, asNobody); }

    static void expectQuietSuccess(const MeasuredRun& run) {
        EXPECT_EQ(run.result.exitStatus, 0);
        EXPECT_EQ(run.result.standardOutput, "");
        EXPECT_EQ(run.result.standardError, "");
    }
};

// Writes `line` `count` times, each followed by a line feed, after `head` and before `tail`.
std::string writeLines(const std::string& path, const std::string& head, const std::string& line, std::size_t count,
                       const std::string& tail) {
    std::string block;
    for (std::size_t i = 0; i < count; ++i) block.append(line).push_back('\n');
    writeFile(path, head + block + tail);
    return path;
}

// `piece` repeated until the text is at least `size` bytes long.
std::string repeatedTo(const std::string& piece, std::size_t size) {
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size) text += piece;
    return text;
}

// Full disk ---------------------------------------------------------------------------------

struct FullDisk {
    std::string name;
    std::string options;
    bool outOfInodes;   // false: out of space
    bool emptyFilesFit; // an empty file needs an inode but no space
};

void PrintTo(const FullDisk& disk, std::ostream* stream) { *stream << disk.name; }

const FullDisk kFullDisks[] = {
    {"NoSpaceLeft", "size=64k", false, true},
    {"NoInodesLeft", "size=1m,nr_inodes=16", true, false},
};

class StubFullDisk : public StubFaultTest, public ::testing::WithParamInterface<FullDisk> {};

TEST_P(StubFullDisk, PlaceholdersThatCannotBeCreatedArePassedOverAndExistingOnesRefreshed) {
    std::string reason;
    const std::string disk = mountTmpfs("disk", GetParam().options, reason);
    if (disk.empty()) GTEST_SKIP() << reason;
    writeFile(disk + "/Old.swiftmodule", "module bytes");
    setFileTimes(disk + "/Old.swiftmodule", {kLongAgo, kLongAgo});
    if (GetParam().outOfInodes) {
        Faults::fillInodes(disk, "filler-");
    } else {
        Faults::fillBlocks(disk + "/filler");
    }

    const std::time_t before = std::time(nullptr);
    expectQuietSuccess(stub({"-emit-module-path", disk + "/M.swiftmodule", "-emit-objc-header-path", disk + "/H.h",
                             "-wmo", "-output-file-map", disk + "/App-OutputFileMap.json"}));
    const Args placeholders{"App-master.d", "App-primary.d", "H.h", "M.swiftdoc", "M.swiftinterface",
                            "M.swiftmodule", "M.swiftsourceinfo"};
    Args expected{"Old.swiftmodule"};
    if (GetParam().emptyFilesFit) expected.insert(expected.begin(), placeholders.begin(), placeholders.end());
    EXPECT_EQ(namesBesidesFillers(disk), expected);
    for (const auto& name : expected) {
        if (name != "Old.swiftmodule") {
            EXPECT_EQ(fs::file_size(disk + "/" + name), 0u) << name;
        }
    }
    EXPECT_EQ(readFile(disk + "/Old.swiftmodule"), "module bytes");

    // The existing module's time is set whatever room is left; its companions may not fit.
    expectQuietSuccess(stub({"-emit-module-path", disk + "/Old.swiftmodule"}));
    EXPECT_GE(fileTimes(disk + "/Old.swiftmodule").modified, before);
    EXPECT_EQ(readFile(disk + "/Old.swiftmodule"), "module bytes");
}

INSTANTIATE_TEST_SUITE_P(Disks, StubFullDisk, ::testing::ValuesIn(kFullDisks),
                         [](const auto& testCase) { return testCase.param.name; });

// Refused access ------------------------------------------------------------------------------

class StubRefused : public StubFaultTest {
protected:
    bool asNobody = false;

    void SetUp() override {
        StubFaultTest::SetUp();
        std::string reason;
        if (!canRunRefusable(asNobody, reason)) GTEST_SKIP() << reason;
        if (asNobody) {
            // "nobody" may pass through the fake Xcode's folder and write in o/ only.
            fs::permissions(xcode.root(), fs::perms(0755));
            ASSERT_EQ(::chown(o.c_str(), 65534, 65534), 0) << o;
        }
    }

    MeasuredRun refusable(const Args& args) { return stub(args, asNobody); }
};

TEST_F(StubRefused, UnreadableResponseFileFailsNamingItAndTouchesNothing) {
    const std::string response = xcode / "args.resp";
    writeFile(response, "-emit-objc-header-path\n" + o + "/H.h\n");
    fs::permissions(response, fs::perms::none);
    const auto run = refusable({"-emit-module-path", o + "/M.swiftmodule", "@" + response});
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.standardError, "error: cannot read response file '" + response + "': Permission denied");
    EXPECT_TRUE(fs::is_empty(o));
}

TEST_F(StubRefused, UnreadableOutputFileMapFailsNamingItAndTouchesNoModule) {
    const std::string map = xcode / "App-OutputFileMap.json";
    writeFile(map, R"({"a.swift": {"dependencies": ")" + o + R"(/a.d"}})");
    fs::permissions(map, fs::perms::none);
    const auto run = refusable({"-output-file-map", map, "-emit-module-path", o + "/M.swiftmodule"});
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.standardError, "error: cannot read output file map '" + map + "': Permission denied");
    EXPECT_TRUE(fs::is_empty(o));
}

TEST_F(StubRefused, OutputsInAFolderThatRefusesWritesArePassedOverSilently) {
    const std::string closed = xcode / "closed";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms(0555));
    const auto run = refusable({"-emit-module-path", closed + "/M.swiftmodule", "-emit-objc-header-path",
                                o + "/H.h", "-wmo", "-output-file-map", closed + "/App-OutputFileMap.json"});
    EXPECT_EQ(run.result.exitStatus, 0);
    EXPECT_EQ(run.result.standardError, "");
    fs::permissions(closed, fs::perms(0755)); // so an ordinary user may look
    EXPECT_TRUE(fs::is_empty(closed));
    EXPECT_TRUE(fs::exists(o + "/H.h")); // the run went on past the refused ones
}

TEST_F(StubRefused, ExistingOutputWhoseTimeCannotBeSetFailsNamingIt) {
    if (!asNobody) {
        GTEST_SKIP() << "needs an output owned by another user, which only root can make; running as uid "
                     << ::geteuid();
    }
    const std::string module = o + "/M.swiftmodule";
    writeFile(module, "module bytes"); // root's, in a folder of "nobody"
    ASSERT_EQ(::chown(module.c_str(), 0, 0), 0);
    setFileTimes(module, {kLongAgo, kLongAgo});
    const auto run = refusable({"-emit-module-path", module, "-emit-objc-header-path", o + "/H.h"});
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.standardError, "error: cannot set the modification time of '" + module + "': Operation not permitted");
    EXPECT_EQ(fileTimes(module).modified, kLongAgo);
    EXPECT_FALSE(fs::exists(o + "/M.swiftdoc")); // the run stopped at the first failure
    EXPECT_FALSE(fs::exists(o + "/H.h"));
}

// An unchangeable output ----------------------------------------------------------------------

// An existing output whose time the system refuses to set stops the run at once, naming it: as root,
// whom no permission stops, a module on a file system made read-only; as anyone else, root's file.
TEST_F(StubFaultTest, OutputWhoseTimeCannotBeSetStopsTheRunNamingIt) {
    const bool asRoot = ::geteuid() == 0;
    std::string module = "/etc/passwd";
    std::string refusal = "Operation not permitted";
    if (asRoot) {
        std::string reason;
        const std::string disk = mountTmpfs("read-only", "size=64k", reason);
        if (disk.empty()) GTEST_SKIP() << reason;
        module = writeFile(disk + "/M.swiftmodule", "module bytes");
        setFileTimes(module, {kLongAgo, kLongAgo});
        if (!mounts.back()->remountReadOnly(reason)) GTEST_SKIP() << reason;
        refusal = "Read-only file system";
    }
    const auto run = stub({"-emit-module-path", module, "-emit-objc-header-path", o + "/M-Swift.h"});
    EXPECT_EQ(run.result.exitStatus, 1) << run.result;
    EXPECT_EQ(run.result.standardError, "error: cannot set the modification time of '" + module + "': " + refusal);
    EXPECT_FALSE(fs::exists(o + "/M-Swift.h")) << "the run went on after the failure";
    if (asRoot) {
        EXPECT_EQ(fileTimes(module).modified, kLongAgo);
    }
}

// Inputs at size ----------------------------------------------------------------------------

using StubAtSize = StubFaultTest;

TEST_F(StubAtSize, HundredThousandAtLinesInAResponseFileAreOrdinaryItems) {
    // Were they read, the file naming itself would never end, and nested.resp would name a header.
    const std::string nested = xcode / "nested.resp";
    writeFile(nested, "-emit-objc-header-path\n" + o + "/Nested.h\n");
    const std::string response = xcode / "self.resp";
    writeLines(response, "@" + nested + "\n", "@" + response, 100000,
               "-emit-module-path\n" + o + "/M.swiftmodule\n");

    const auto run = stub({"@" + response});
    expectQuietSuccess(run);
    EXPECT_TRUE(fs::exists(o + "/M.swiftmodule"));
    EXPECT_FALSE(fs::exists(o + "/Nested.h"));
    Faults::expectPeakBelow(run.peakKilobytes, 32 * 1024);
}

TEST_F(StubAtSize, TwentyThousandResponseFileElementsAreEachRead) {
    // Short relative names keep the command line within every system's argument limit.
    writeFile(work + "/r", "-emit-module-path\nM.swiftmodule\n");
    const Args args(20000, "@r");
    const auto run = stub(args);
    expectQuietSuccess(run);
    EXPECT_TRUE(fs::exists(work + "/M.swiftmodule"));
    Faults::expectPeakBelow(run.peakKilobytes, 32 * 1024);
}

TEST_F(StubAtSize, InputsThatNeverEndFailNamingThemAtTheBound) {
    // A response file or an output file map is read whole, up to 512 MiB and no further.
    const std::pair<Args, std::string> cases[] = {
        {{"@/dev/zero"}, "error: cannot read response file '/dev/zero': larger than 512 MiB"},
        {{"-output-file-map", "/dev/zero", "-emit-module-path", o + "/M.swiftmodule"},
         "error: cannot read output file map '/dev/zero': larger than 512 MiB"},
    };
    for (const auto& [args, message] : cases) {
        const auto run = stub(args);
        EXPECT_EQ(run.result.exitStatus, 1);
        EXPECT_EQ(run.result.standardError, message);
        EXPECT_TRUE(fs::is_empty(o));
        Faults::expectPeakBelow(run.peakKilobytes, 600 * 1024, "the file's buffer reaches the bound and no more");
    }
}

TEST_F(StubAtSize, MemoryRunningOutNamesTheFile) {
    if (!Faults::kPeakMemoryIsMeaningful) GTEST_SKIP() << "a sanitizer needs more address space than the limit";
    const auto run = runStubMeasured({"@/dev/zero"}, work, false, 160 * 1024);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.standardError, "error: cannot read response file '/dev/zero': Cannot allocate memory");
}

struct DeepDocument {
    std::string name;
    std::string open;
    std::string close;
    std::size_t tooDeepAt; // the offset of the opening that passes 64 levels
};

void PrintTo(const DeepDocument& document, std::ostream* stream) { *stream << document.name; }

const DeepDocument kDeepDocuments[] = {
    {"Arrays", "[", "]", 64},
    {"Objects", R"({"a":)", "}", 64 * 5},
    {"ObjectsOfArrays", R"({"dependencies":[)", "]}", 32 * 17}, // two levels a piece
};

class StubDeepMap : public StubFaultTest, public ::testing::WithParamInterface<DeepDocument> {};

TEST_P(StubDeepMap, MapNestedHundredThousandDeepFailsWithTheBound) {
    const std::size_t depth = 100000;
    std::string document = repeatedTo(GetParam().open, depth * GetParam().open.size());
    document += "0";
    document += repeatedTo(GetParam().close, depth * GetParam().close.size());
    const std::string map = xcode / "App-OutputFileMap.json";
    writeFile(map, document);

    const auto run = stub({"-output-file-map", map, "-emit-module-path", o + "/M.swiftmodule"});
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.standardError, "error: invalid JSON in output file map '" + map + "' at byte " +
                           std::to_string(GetParam().tooDeepAt) + ": nested deeper than 64 levels");
    EXPECT_TRUE(fs::is_empty(o));
    Faults::expectPeakBelow(run.peakKilobytes, 32 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Documents, StubDeepMap, ::testing::ValuesIn(kDeepDocuments),
                         [](const auto& testCase) { return testCase.param.name; });

// A preview thunk whose "-sdk" path is 1 MB long, given in a response file (no command line
// holds an argument that long).
struct LongSdk {
    std::string name;
    bool compilerRuns; // else the run fails with `error`
    std::string error;
};

void PrintTo(const LongSdk& sdk, std::ostream* stream) { *stream << sdk.name; }

const LongSdk kLongSdks[] = {
    {"DeveloperDirFirst", true, ""},
    {"LineTerminatorsBeforeTheDeveloperDir", true, ""},
    {"NoDeveloperDir", false, "error: Failed to parse DEVELOPER_DIR from '-sdk'. Using /usr/bin/swiftc."},
    // The compiler of that developer directory, whose path the system refuses.
    {"DeveloperDirAtTheEnd", false,
     "error: cannot start '" + repeatedTo("/a/Contents/Develope", kMegabyte) +
         "/Contents/Developer/Toolchains/XcodeDefault.xctoolchain/usr/bin/swiftc': File name too long"},
};

class StubLongSdk : public StubFaultTest, public ::testing::WithParamInterface<LongSdk> {
protected:
    std::string sdkPath() const {
        const std::string nearMisses = repeatedTo("/a/Contents/Develope", kMegabyte);
        const std::string& name = GetParam().name;
        if (name == "DeveloperDirFirst") return xcode.developerDir() + "/Platforms" + nearMisses + "/SDKs/P.sdk";
        if (name == "LineTerminatorsBeforeTheDeveloperDir") {
            // The developer directory starts after the last line terminator before it.
            return "/" + repeatedTo("x\v\r\f", kMegabyte) + xcode.developerDir() + "/Platforms/P.platform/SDKs/P.sdk";
        }
        if (name == "NoDeveloperDir") return "/Applications/Xcode.app" + nearMisses + "/Contents/Developer";
        return nearMisses + "/Contents/Developer/SDKs/P.sdk";
    }
};

TEST_P(StubLongSdk, ForwardsToTheDerivedCompilerOrFailsClearly) {
    const std::string response = xcode / "thunk.resp";
    writeFile(response, "-sdk\n" + sdkPath() + "\n" + work + "/View.1.preview-thunk.swift\n");
    const auto run = stub({"@" + response});
    if (GetParam().compilerRuns) {
        EXPECT_EQ(run.result.exitStatus, 0) << run.result.standardError.substr(0, 300);
        EXPECT_EQ(FakeXcode::compilerArgs(xcode.developerDir()), Args{"@" + response});
    } else {
        EXPECT_EQ(run.result.exitStatus, 1);
        EXPECT_TRUE(run.result.standardError == GetParam().error) << run.result.standardError.substr(0, 300);
        EXPECT_EQ(FakeXcode::compilerArgs(xcode.developerDir()), std::nullopt);
    }
    Faults::expectPeakBelow(run.peakKilobytes, 32 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Paths, StubLongSdk, ::testing::ValuesIn(kLongSdks),
                         [](const auto& testCase) { return testCase.param.name; });

TEST_F(StubAtSize, TenMegabyteResponseFileLinesAreIgnoredOrPassedOver) {
    // An ordinary item of 10 MB, then a module path of 10 MB: no file can have that name.
    const std::string longName(10 * kMegabyte, 'm');
    const std::string response = xcode / "long.resp";
    writeFile(response, std::string(10 * kMegabyte, 'x') + "\n-emit-module-path\n" + o + "/" + longName +
                            "\n-emit-objc-header-path\n" + o + "/H.h\n");
    const auto run = stub({"@" + response});
    expectQuietSuccess(run);
    EXPECT_EQ(namesBesidesFillers(o), Args{"H.h"});
    Faults::expectPeakBelow(run.peakKilobytes, 128 * 1024);
}

} // namespace
