// The repair's steps on one entry when another writer changes the store: an entry that has gone
// or been renamed since its folder was read is passed over, other failures stay errors; and a
// folder removed while it is read just ends.
#include "EntryRepair.hpp"
#include "RepairPace.hpp"
#include "Errors.hpp"
#include "FolderEntries.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Corvelle::FolderEntries;
using Platform::FileDescriptor;

FileDescriptor openFolder(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The names in `folder`, read as the walk reads them.
std::vector<std::string> namesIn(FolderEntries& entries) {
    std::vector<std::string> names;
    while (const dirent* entry = entries.next()) names.emplace_back(entry->d_name);
    return names;
}

// Each entry is read with its folder, then changed as another writer would, then repaired and
// opened by the name that was read: nothing throws, nothing is opened, nothing moved is changed.
TEST(EntryRepairTest, EntriesThatHaveGoneSinceTheirFolderWasReadArePassedOver) {
    struct Case {
        std::string what;
        bool isFolder;
        std::function<void(const fs::path& entry, const fs::path& elsewhere)> change;
    };
    const Case cases[] = {
        {"a record removed", false, [](const fs::path& entry, const fs::path&) { fs::remove(entry); }},
        {"a folder removed", true, [](const fs::path& entry, const fs::path&) { fs::remove_all(entry); }},
        {"a record renamed", false, [](const fs::path& entry, const fs::path& elsewhere) { fs::rename(entry, elsewhere); }},
        {"a folder renamed", true, [](const fs::path& entry, const fs::path& elsewhere) { fs::rename(entry, elsewhere); }},
        {"a folder replaced by a record", true,
         [](const fs::path& entry, const fs::path&) {
             fs::remove_all(entry);
             ::close(::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
         }},
    };
    for (const auto& c : cases) {
        for (const bool unseen : {false, true}) {
            if (unseen && c.isFolder) continue; // only a record is ever set unread
            SCOPED_TRACE(c.what + (unseen ? ", set unread" : ", read first"));
            const TestSupport::TemporaryFolder folder;
            const fs::path records = folder / "records";
            const fs::path entry = records / "entry";
            const fs::path elsewhere = folder / "elsewhere";
            fs::create_directory(records);
            if (c.isFolder) {
                fs::create_directory(entry);
                TestSupport::writeFile(folder / "records/entry/inner.idx", "");
                fs::permissions(entry, fs::perms(0700));
            } else {
                TestSupport::writeFile(folder / "records/entry", "");
                fs::permissions(entry, fs::perms(0600));
            }

            FolderEntries entries(openFolder(records), records);
            const auto names = namesIn(entries);
            ASSERT_EQ(names, std::vector<std::string>{"entry"});
            c.change(entry, elsewhere);

            Corvelle::RepairedEntry repaired{true, true};
            EXPECT_NO_THROW(repaired = unseen ? Corvelle::repairRecordUnseen(entries.fd(), "entry", records)
                                              : Corvelle::repairEntry(entries.fd(), "entry", records));
            EXPECT_FALSE(repaired.walkInto);
            EXPECT_FALSE(repaired.modeSet);
            Corvelle::OpenedFolder opened;
            EXPECT_NO_THROW(opened = Corvelle::openFolderEntry(entries.fd(), "entry", entry));
            EXPECT_FALSE(opened.file);
            EXPECT_EQ(opened.refusal, 0);
            if (fs::exists(elsewhere)) {
                EXPECT_EQ(modeOf(elsewhere), c.isFolder ? 0700u : 0600u);
            }
        }
    }
}

TEST(EntryRepairTest, OtherFailuresStayErrorsNamingTheEntry) {
    const TestSupport::TemporaryFolder folder;
    const FileDescriptor records = openFolder(folder.path());
    const std::string longName(300, 'n');
    struct Case {
        std::string what;
        std::function<void()> step;
        std::string message;
    };
    const Case cases[] = {
        {"a kind that cannot be read", [&] { Corvelle::repairEntry(-1, "entry", folder.path()); },
         "filesystem error: cannot read the type of: Bad file descriptor [" + (folder / "entry").string() + "]"},
        {"a folder that cannot be opened", [&] { Corvelle::openFolderEntry(records.get(), longName.c_str(), folder / longName); },
         "filesystem error: cannot open directory: File name too long [" + (folder / longName).string() + "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.step();
            ADD_FAILURE() << "no error";
        } catch (const ToolCommon::FileError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// Which entries of a folder are set without a look, given what each look finds: 'w' a look that
// found a wrong mode, 'r' one that found it right, '-' an entry set unread.
TEST(RepairPaceTest, RecordsAreSetUnreadOnlyAfterAStreakOfWrongModesAndWhileSamplesStayWrong) {
    struct Case {
        std::string what;
        std::string looks; // what each look finds, in order; the entries set unread come between
        std::string expected;
    };
    const std::string unread15(15, '-');
    const Case cases[] = {
        {"every mode right", "rrrrrrrrrr", "rrrrrrrrrr"},
        {"wrong modes, each streak broken", "wwwrwwwrww", "wwwrwwwrww"},
        {"every mode wrong", "wwwwwww", "wwww" + unread15 + "w" + unread15 + "w" + unread15 + "w" + unread15},
        {"a sample found right", "wwwwrwwwwr", "wwww" + unread15 + "rwwww" + unread15 + "r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Corvelle::RepairPace pace;
        std::string seen;
        for (const char look : c.looks) {
            while (pace.skipsLook()) seen += '-';
            seen += look;
            pace.looked(look == 'w');
        }
        while (seen.size() < c.expected.size() && pace.skipsLook()) seen += '-';
        EXPECT_EQ(seen, c.expected);
    }
}

TEST(FolderEntriesTest, FolderRemovedWhileItIsReadHasNoMoreEntries) {
    const TestSupport::TemporaryFolder folder;
    fs::create_directory(folder / "records");
    FolderEntries entries(openFolder(folder / "records"), folder / "records");
    fs::remove(folder / "records");
    const dirent* entry = nullptr;
    EXPECT_NO_THROW(entry = entries.next());
    EXPECT_EQ(entry, nullptr);
}

} // namespace
