// The driver on a full disk: a pid file or a response file that cannot be written ends the run
// with status 1 and the path in the message, and nothing half-written is left on that disk.
#include "DriverMessages.hpp"
#include "FaultHarness.hpp"
#include "TrueProgram.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

// A small tmpfs used up in one of the two ways a disk runs full.
struct FullDisk {
    std::string name;
    std::string options;
    bool outOfInodes; // false: out of space
};

void PrintTo(const FullDisk& disk, std::ostream* stream) { *stream << disk.name; }

const FullDisk kFullDisks[] = {
    {"NoSpaceLeft", "size=64k", false},
    {"NoInodesLeft", "size=1m,nr_inodes=16", true},
};

class FullDiskCases : public FaultTest, public ::testing::WithParamInterface<FullDisk> {
protected:
    // Mounts the disk at `relative`, leaves `keep` on it, then uses it up; empty path on skip.
    fs::path fullDisk(const std::string& relative, std::string& reason, const std::vector<std::string>& keep = {}) {
        const fs::path disk = mountTmpfs(relative, GetParam().options, reason);
        if (disk.empty()) return disk;
        for (const auto& name : keep) writeFile(pathIn(fs::path(relative) / name), "1");
        if (GetParam().outOfInodes) {
            EXPECT_GT(Faults::fillInodes(disk, "filler-"), 0u);
        } else {
            EXPECT_GT(Faults::fillBlocks(disk / "filler"), 0u);
        }
        return disk;
    }

    // What is on the disk apart from the filler's files.
    static std::vector<std::string> besidesFiller(const fs::path& disk) {
        std::vector<std::string> names;
        for (const auto& name : everythingBelow(disk)) {
            if (name.rfind("filler", 0) != 0) names.push_back(name);
        }
        return names;
    }
};

TEST_P(FullDiskCases, PidFileThatCannotBeWrittenFailsWithThePathAndLeavesNoPartialFile) {
    std::string reason;
    const fs::path objroot = fullDisk("objroot", reason);
    if (objroot.empty()) GTEST_SKIP() << reason;
    environment["OBJROOT"] = objroot.string();

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1) << result;
    EXPECT_EQ(result.standardError,
              "filesystem error: cannot write: No space left on device [" + (objroot / "corvelle.pid").string() + "]");
    EXPECT_EQ(besidesFiller(objroot), std::vector<std::string>{}); // no pid file, no hidden sibling
    EXPECT_TRUE(records().empty()) << "the tool ran although the run could not record itself";
}

TEST_P(FullDiskCases, EarlierPidFileIsLeftAsItWasWhenTheNewOneCannotBeWritten) {
    // A record of a process that is gone, written before the disk filled up.
    auto gone = startProgram(TestSupport::kTrueProgram, {}, {});
    ASSERT_TRUE(gone.wait().succeeded());
    std::string reason;
    const fs::path objroot = mountTmpfs("objroot", GetParam().options, reason);
    if (objroot.empty()) GTEST_SKIP() << reason;
    writeFile(pathIn("objroot/corvelle.pid"), std::to_string(gone.pid()));
    if (GetParam().outOfInodes) {
        Faults::fillInodes(objroot, "filler-");
    } else {
        Faults::fillBlocks(objroot / "filler");
    }
    environment["OBJROOT"] = objroot.string();

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1) << result;
    EXPECT_EQ(readFile(objroot / "corvelle.pid"), std::to_string(gone.pid()));
    EXPECT_EQ(besidesFiller(objroot), std::vector<std::string>{"corvelle.pid"});
}

TEST_P(FullDiskCases, ResponseFileThatCannotBeWrittenFailsBeforeAnyToolRuns) {
    std::string reason;
    const fs::path scratch = fullDisk("scratch", reason);
    if (scratch.empty()) GTEST_SKIP() << reason;
    environment["TMPDIR"] = scratch.string();

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T", "b.indexstore", "U"})});
    EXPECT_EQ(result.exitStatus, 1) << result;
    EXPECT_EQ(result.standardError, "filesystem error: cannot write: No space left on device [" +
                                        responseFileNamedIn(result.standardError, scratch) + "]");
    EXPECT_EQ(besidesFiller(scratch), std::vector<std::string>{}); // no response file, no hidden sibling
    EXPECT_TRUE(records().empty()) << "a tool ran without its response file";
    EXPECT_FALSE(fs::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskCases, ::testing::ValuesIn(kFullDisks),
                         [](const auto& testCase) { return testCase.param.name; });

} // namespace
} // namespace EndToEnd
