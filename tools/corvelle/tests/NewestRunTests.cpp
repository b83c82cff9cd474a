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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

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

TEST_F(NewestRunTest, ThreadsEnteringAndLeavingAtOnceHoldTheLockWhileAnyIsIn) {
    // Threads in and out at once take the lock from one another's hands: none may ever be in
    // while a newer run could lock the folder, and the last to leave gives the lock up.
    const auto newest = recordARun();
    std::atomic<int> refused{0}, unguarded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (!newest->enter()) {
                    ++refused;
                    continue;
                }
                if (::flock(openFolder().get(), LOCK_EX | LOCK_NB) == 0) ++unguarded;
                newest->leave();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(unguarded.load(), 0);
    EXPECT_TRUE(folderIsFree());
    EXPECT_TRUE(newest->isStillNewest());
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
