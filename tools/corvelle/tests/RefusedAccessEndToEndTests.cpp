// The driver refused access: an unreadable filelist or pid file, folders that refuse the pid file
// or the response file, records whose modes it may not set, a records folder it may not open.
// Root is never refused, so as root the driver runs as "nobody" through setpriv; each test skips,
// saying why, where that cannot be.
#include "DriverMessages.hpp"
#include "FaultHarness.hpp"

#include <string>
#include <vector>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

class RefusedAccessTest : public FaultTest {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        std::string reason;
        if (!prepareRefusableRuns(reason)) GTEST_SKIP() << reason;
    }

    RunResult runOn(const std::vector<fs::path>& filelists) {
        std::vector<std::string> arguments{"/private/var/tmp/ob/execroot/_main"};
        for (const auto& path : filelists) arguments.push_back(path.string());
        return runDriverRefusable(arguments);
    }

    // The driver's file error for `path`: "filesystem error: <failure> [<path>]".
    static void expectFailureNaming(const RunResult& result, const fs::path& path, const std::string& failure) {
        EXPECT_EQ(result.exitStatus, 1) << result;
        EXPECT_EQ(result.standardError, "filesystem error: " + failure + " [" + path.string() + "]");
    }
};

TEST_F(RefusedAccessTest, UnreadableFilelistFailsWithItsPathAndRemovesThePidFile) {
    const auto list = filelist("list", {"a.indexstore", "T"});
    fs::permissions(list, fs::perms::none);
    const auto result = runOn({list});
    expectFailureNaming(result, list, "cannot open: Permission denied");
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_TRUE(records().empty());
}

TEST_F(RefusedAccessTest, UnreadablePidFileFailsAndIsLeftAsItWas) {
    writeFile(pathIn("obj/corvelle.pid"), "12345");
    fs::permissions(pidFile(), fs::perms::none);
    const auto result = runOn({filelist("list", {"a.indexstore", "T"})});
    expectFailureNaming(result, pidFile(), "cannot read: Permission denied");
    fs::permissions(pidFile(), fs::perms::owner_read);
    EXPECT_EQ(readFile(pidFile()), "12345");
    EXPECT_EQ(everythingBelow(pathIn("obj")), std::vector<std::string>{"corvelle.pid"});
    EXPECT_TRUE(records().empty());
}

TEST_F(RefusedAccessTest, ObjrootThatRefusesWritesFailsWithThePidFilePath) {
    fs::permissions(pathIn("obj"), fs::perms(0555));
    const auto result = runOn({filelist("list", {"a.indexstore", "T"})});
    expectFailureNaming(result, pidFile(), "cannot write: Permission denied");
    EXPECT_TRUE(fs::is_empty(pathIn("obj")));
    EXPECT_TRUE(records().empty());
}

TEST_F(RefusedAccessTest, TemporaryFolderThatRefusesWritesFailsBeforeAnyToolRuns) {
    fs::permissions(pathIn("tmp"), fs::perms(0555));
    const auto result = runOn({filelist("list", {"a.indexstore", "T"})});
    expectFailureNaming(result, responseFileNamedIn(result.standardError, pathIn("tmp")), "cannot write: Permission denied");
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(fs::exists(pidFile()));
}

TEST_F(RefusedAccessTest, RecordWhoseModeCannotBeSetFailsTheRunAfterTheImports) {
    if (!runsAsAnotherUser()) {
        GTEST_SKIP() << "needs a record owned by another user, which only root can make; running as uid "
                     << ::geteuid();
    }
    makeFolder("DataStore/v5/records");
    allowWriting(pathIn("DataStore/v5"));
    allowWriting(recordsFolder());
    const auto foreign = writeFile(pathIn("DataStore/v5/records/foreign.idx"), "data"); // root's, not the run's
    fs::permissions(foreign, fs::perms(0444));

    const auto result = runOn({filelist("list", {"a.indexstore", "T"})});
    expectFailureNaming(result, foreign, "cannot set permissions: Operation not permitted");
    EXPECT_EQ(modeOf(foreign), 0444u);
    EXPECT_EQ(records().size(), 1u) << "the repair runs only after the imports";
    EXPECT_FALSE(fs::exists(pidFile()));
}

// The run's own records folder, which the repair leaves at its mode, refusing to be read or
// searched: nothing can be repaired, the run still succeeds, and one warning line says why.
TEST_F(RefusedAccessTest, RecordsFolderThatRefusesTheRunIsPassedOverWithOneWarning) {
    struct Case {
        std::string what;
        mode_t mode;
    };
    const Case cases[] = {{"not readable", 0300}, {"not searchable", 0600}};
    makeFolder("DataStore/v5/records");
    allowWriting(pathIn("DataStore/v5"));
    allowWriting(recordsFolder());
    const auto record = writeFile(pathIn("DataStore/v5/records/record.idx"), "data");
    allowWriting(record);
    fs::permissions(record, fs::perms(0600));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(recordsFolder(), fs::perms(c.mode));
        const auto result = runOn({filelist("list", {"a.indexstore", "T"})});
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_EQ(result.standardError, "warning: cannot make the index records writable: cannot open \"" +
                                            recordsFolder().string() + "\": Permission denied\n");
        EXPECT_FALSE(fs::exists(pidFile()));
        fs::permissions(recordsFolder(), fs::perms(0700));
        EXPECT_EQ(modeOf(record), 0600u);
    }
    EXPECT_EQ(records().size(), 2u) << "the imports ran";
}

TEST_F(RefusedAccessTest, RecordsOfAnotherOwnerWhoseModesAreRightAreLeftAlone) {
    if (!runsAsAnotherUser()) {
        GTEST_SKIP() << "needs records owned by another user, which only root can make; running as uid "
                     << ::geteuid();
    }
    makeFolder("DataStore/v5/records");
    allowWriting(pathIn("DataStore/v5"));
    allowWriting(recordsFolder());
    // Root's, not the run's: setting their modes, even to the same value, is not permitted. Among
    // them the run's own records with wrong modes, enough that some of root's come after a streak
    // of them, where records are set without a look first.
    const auto foreignFolder = makeFolder("DataStore/v5/records/foreign");
    fs::permissions(foreignFolder, fs::perms(0755));
    std::vector<fs::path> own;
    for (int i = 0; i < 40; ++i) {
        const auto foreignFile = writeFile(pathIn("DataStore/v5/records/foreign/root-" + std::to_string(i) + ".idx"), "data");
        fs::permissions(foreignFile, fs::perms(0644));
        own.push_back(writeFile(pathIn("DataStore/v5/records/foreign/own-" + std::to_string(i) + ".idx"), "data"));
        allowWriting(own.back());
        fs::permissions(own.back(), fs::perms(0600));
    }

    const auto result = runOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_FALSE(fs::exists(pidFile()));
    for (const auto& record : own) EXPECT_EQ(modeOf(record), 0644u) << record;
}

} // namespace
} // namespace EndToEnd
