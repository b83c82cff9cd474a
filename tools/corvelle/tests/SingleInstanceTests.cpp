// The pid file's record: only a regular file that someone holds a lock on is a live run's, read
// whole; nothing there, an unlocked file or anything but a regular file is no record, and a folder
// fails naming it. This run's record is locked while it lives. Of a record, only the decimal id of
// another process is ever stopped.
#include "SingleInstance.hpp"

#include "Errors.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

namespace Corvelle {
namespace {

namespace fs = std::filesystem;
using Platform::FileDescriptor;

class LockedRecordTest : public ::testing::Test {
protected:
    fs::path write(const std::string& text) { return TestSupport::writeFile(record, text); }
    // Holds an exclusive lock on the record, as its run would, for as long as the result lives.
    FileDescriptor lockAsARun() {
        FileDescriptor file(::open(record.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_TRUE(file) << std::strerror(errno);
        EXPECT_EQ(::flock(file.get(), LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
        return file;
    }
    const TestSupport::TemporaryFolder temporary;
    const fs::path& folder = temporary.path();
    const fs::path record = folder / "corvelle.pid";
};

TEST_F(LockedRecordTest, MissingFileIsNoRecord) {
    EXPECT_FALSE(lockedRecord(record));
}

TEST_F(LockedRecordTest, PathBelowAFileIsNoRecord) {
    TestSupport::writeFile(folder / "objroot", "a file, not a folder");
    EXPECT_FALSE(lockedRecord(folder / "objroot" / "corvelle.pid"));
}

TEST_F(LockedRecordTest, LockedRecordIsTheWholeTextUnchanged) {
    for (const std::string& text : {std::string(), std::string(" 42\n"), std::string(100000, '7')}) {
        write(text);
        const FileDescriptor held = lockAsARun();
        const auto found = lockedRecord(record);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->text, text);
    }
}

TEST_F(LockedRecordTest, UnlockedFileIsAStaleRecord) {
    write(std::to_string(::getppid()));
    EXPECT_FALSE(lockedRecord(record));
}

TEST_F(LockedRecordTest, WhatIsNotARegularFileIsAStaleRecordAndNeverBlocks) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    write("1");
    const FileDescriptor held = lockAsARun();
    fs::create_symlink(record, folder / "link-to-locked-record");
    fs::create_symlink("/dev/zero", folder / "link-to-device");
    for (const char* name : {"fifo", "link-to-locked-record", "link-to-device"}) {
        EXPECT_FALSE(lockedRecord(folder / name)) << name;
    }
}

TEST_F(LockedRecordTest, FolderAtThePathFailsNamingIt) {
    fs::create_directory(record);
    try {
        lockedRecord(record);
        ADD_FAILURE() << "a folder was read as a record";
    } catch (const ToolCommon::FileError& error) {
        EXPECT_EQ(error.path(), record);
        EXPECT_EQ(error.code(), std::errc::is_a_directory);
        EXPECT_STREQ(error.what(), ("filesystem error: cannot read: Is a directory [" + record.string() + "]").c_str());
    }
}

TEST_F(LockedRecordTest, ThisRunsRecordIsLockedWhileItLivesAndRemovedAtItsEnd) {
    RunningImports running;
    {
        const PidFile ours = stopEarlierRunAndRecordThisOne(record, running);
        EXPECT_EQ(TestSupport::readFile(record), std::to_string(::getpid()));
        FileDescriptor other(::open(record.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(other);
        EXPECT_NE(::flock(other.get(), LOCK_SH | LOCK_NB), 0); // held by the record, not just this descriptor
        EXPECT_EQ(errno, EWOULDBLOCK);
    }
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(LockedRecordTest, RecordReplacedByAnotherRunIsNotRemoved) {
    RunningImports running;
    {
        const PidFile ours = stopEarlierRunAndRecordThisOne(record, running);
        fs::remove(record);
        write("another run's");
    }
    EXPECT_EQ(TestSupport::readFile(record), "another run's");
}

TEST(SingleInstanceTest, OnlyAPositiveProcessIdOfAnotherProcessIsStopped) {
    struct Case {
        std::string text;
        std::optional<pid_t> expected;
    };
    const Case cases[] = {
        {"4242", 4242}, {"0042", 42},  {"", std::nullopt},     {"0", std::nullopt},
        {"-1", std::nullopt}, {" 42", std::nullopt}, {"42\n", std::nullopt}, {"+42", std::nullopt},
        {"abc", std::nullopt}, {"99999999999999999999", std::nullopt}, {"4294967297", std::nullopt},
        {"777", std::nullopt}, // our own id
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Corvelle::recordedProcessId(c.text, 777), c.expected) << testing::PrintToString(c.text);
    }
}

} // namespace
} // namespace Corvelle
