// The newest-run check: while a thread of the run has entered, no newer run can take the folder's
// exclusive lock to put its record in place; once a newer record is there, the run is never the
// newest again, and holds nothing; a record that has merely gone is no newer run.
#include "NewestRun.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace Corvelle {
namespace {

namespace fs = std::filesystem;
using Platform::FileDescriptor;

class NewestRunTest : public ::testing::Test {
protected:
    FileDescriptor openFolder() const { return FileDescriptor(::open(temporary.path().c_str(), O_RDONLY | O_CLOEXEC)); }

    // A run's record at the path, and the check of the run that wrote it.
    std::unique_ptr<NewestRun> recordARun() {
        TestSupport::writeFile(temporary / "corvelle.pid", "1");
        struct stat record {};
        EXPECT_EQ(::stat(pidFile.c_str(), &record), 0);
        return std::make_unique<NewestRun>(pidFile, openFolder(), record);
    }

    // What a newer run does, under the folder's exclusive lock: its own record in place of this one.
    void recordANewerRun() const {
        const FileDescriptor folder = openFolder();
        ASSERT_EQ(::flock(folder.get(), LOCK_EX | LOCK_NB), 0);
        const fs::path newer = TestSupport::writeFile(temporary / ".corvelle.pid.new", "2");
        ASSERT_EQ(std::rename(newer.c_str(), pidFile.c_str()), 0);
    }

    // Whether a newer run could take the folder's exclusive lock now.
    bool folderIsFree() const {
        const FileDescriptor folder = openFolder();
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) == 0) return true;
        EXPECT_EQ(errno, EWOULDBLOCK);
        return false;
    }

    const TestSupport::TemporaryFolder temporary;
    const fs::path pidFile = temporary / "corvelle.pid";
};

TEST_F(NewestRunTest, NoNewerRunCanRecordItselfWhileAThreadHasEntered) {
    const auto newest = recordARun();
    ASSERT_TRUE(newest->enter());
    ASSERT_TRUE(newest->enter()); // a second thread shares the lock
    EXPECT_FALSE(folderIsFree());
    newest->leave();
    EXPECT_FALSE(folderIsFree()); // still held for the thread that has not left
    newest->leave();
    EXPECT_TRUE(folderIsFree());
}

TEST_F(NewestRunTest, ANewerRecordEndsItForGoodAndHoldsNothing) {
    const auto newest = recordARun();
    EXPECT_TRUE(newest->isStillNewest());
    recordANewerRun();
    EXPECT_FALSE(newest->enter());
    EXPECT_TRUE(folderIsFree());
    fs::remove(pidFile); // the newer run has ended: this one is no newer for that
    EXPECT_FALSE(newest->isStillNewest());
    EXPECT_TRUE(folderIsFree());
}

TEST_F(NewestRunTest, ARecordGoneFromThePathLeavesItTheNewest) {
    // What a driver from before the folder's lock does at its end: it removes whatever is there.
    const auto newest = recordARun();
    fs::remove(pidFile);
    EXPECT_TRUE(newest->isStillNewest());
    EXPECT_TRUE(folderIsFree());
}

} // namespace
} // namespace Corvelle
