// The permission repair of the records folder after a successful import: every folder 0755,
// everything else 0644, links left alone, the folder itself untouched, right modes not written.
#include "DriverFixture.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/sysmacros.h> // makedev; macOS has it in sys/types.h
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using PermissionsTest = DriverTest;

// The inode change time, which every mode change moves.
struct timespec changeTimeOf(const fs::path& path) {
    struct stat info {};
    // lstat reads a link's own time and not its target's. A path that can't be read gives a zero
    // time, so two failed reads compare equal.
    if (::lstat(path.c_str(), &info) != 0) return {};
#if defined(__linux__)
    return info.st_ctim;
#else
    return info.st_ctimespec; // macOS
#endif
}

// The C struct has no comparison of its own. The nanoseconds matter because two changes within the
// same second differ in nothing else.
bool operator==(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Lowers this process's soft descriptor limit, which children started meanwhile inherit, and
// restores it when it ends.
class DescriptorLimit {
public:
    // Lowers the soft limit alone and leaves the hard one as it was, so the destructor may raise
    // the soft limit again without privileges.
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // Starting from a copy keeps the hard limit that setrlimit sets together with the soft
        // one.
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy's destructor would put the old limit back while the first object was still meant to
    // hold it down.
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// The starting modes are wrong in both directions: 0400 lacks bits, 0666 and 0755 on files have
// too many. The expected mode depends on the kind of item alone, not on what it had before.
TEST_F(PermissionsTest, EveryItemBelowTheRecordsFolderGetsItsFixedMode) {
    struct Item {
        std::string path;
        bool folder;
        mode_t before;
        mode_t after;
    };
    // Parents come before their contents, so modes can be set in this order.
    const Item items[] = {
        {"a.idx", false, 0444, 0644},
        {"b.idx", false, 0755, 0644},
        {"c.idx", false, 0600, 0644},
        {".hidden", false, 0400, 0644},
        {"sub", true, 0700, 0755},
        {"sub/deeper", true, 0711, 0755},
        {"sub/deeper/d.idx", false, 0666, 0644},
        {".hiddenfolder", true, 0700, 0755},
        {".hiddenfolder/e.idx", false, 0444, 0644},
        {"readonly", true, 0555, 0755},
        {"readonly/f.idx", false, 0444, 0644},
    };
    // Everything is created before any mode is set, since a file could not be added to "readonly"
    // once that folder is 0555, except by root.
    for (const auto& item : items) {
        if (item.folder) {
            makeFolder("DataStore/v5/records/" + item.path);
        } else {
            writeFile(pathIn("DataStore/v5/records/" + item.path), "data");
        }
    }
    // Going from the last item back sets the modes of a folder's contents before the folder's own:
    // readonly/f.idx becomes 0444, then readonly becomes 0555. No folder's new mode can then get
    // in the way of a change inside it.
    for (auto it = std::rbegin(items); it != std::rend(items); ++it) {
        fs::permissions(recordsFolder() / it->path, fs::perms(it->before));
    }
    // 0700 differs from the 0755 that the folders below are given, so a repair that also wrote the
    // records folder itself would show in the check after the run.
    fs::permissions(recordsFolder(), fs::perms(0700));

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    for (const auto& item : items) {
        EXPECT_EQ(modeOf(recordsFolder() / item.path), item.after) << item.path;
    }
    EXPECT_EQ(modeOf(recordsFolder()), 0700u);
    // The file started as 0444 and was changed to 0644; its bytes must have come through that
    // unchanged.
    EXPECT_EQ(readFile(recordsFolder() / "a.idx"), "data");
}

// The records folder's own entries are repaired before any folder waits for a worker, so a
// folder holding no subfolder is repaired with no worker at all.
TEST_F(PermissionsTest, RecordsFolderHoldingOnlyFilesIsRepaired) {
    // The hidden name is there so that a listing that skips dot files would fail the test.
    const char* const names[] = {"a.idx", "b.idx", ".hidden"};
    for (const char* name : names) {
        writeFile(pathIn(std::string("DataStore/v5/records/") + name), "data");
        fs::permissions(recordsFolder() / name, fs::perms(0400));
    }
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    for (const char* name : names) EXPECT_EQ(modeOf(recordsFolder() / name), 0644u) << name;
}

// Nothing is put into the folder, so the repair has an empty listing to deal with. is_empty throws
// on a path that doesn't exist, so the last check also needs the folder to be there.
TEST_F(PermissionsTest, EmptyRecordsFolderIsFine) {
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_TRUE(fs::is_empty(recordsFolder()));
}

// Three things outside would give the repair away: the linked file, the linked folder, and a file
// inside that folder, whose mode changes if the walk goes down through the link.
TEST_F(PermissionsTest, LinksAreNeitherFollowedNorDescended) {
    const auto outsideFile = writeFile(pathIn("outside/file"), "x");
    const auto outsideFolder = makeFolder("outside/folder");
    writeFile(pathIn("outside/folder/inner"), "y");
    // 0400 and 0700 are both modes the repair would change, to 0644 and 0755. Had the targets
    // started with the right modes, following a link would leave no trace.
    fs::permissions(outsideFile, fs::perms(0400));
    fs::permissions(outsideFolder / "inner", fs::perms(0400));
    fs::permissions(outsideFolder, fs::perms(0700));
    makeFolder("DataStore/v5/records");
    fs::create_symlink(outsideFile, recordsFolder() / "file-link");
    fs::create_directory_symlink(outsideFolder, recordsFolder() / "folder-link");

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(modeOf(outsideFile), 0400u);
    EXPECT_EQ(modeOf(outsideFolder), 0700u);
    EXPECT_EQ(modeOf(outsideFolder / "inner"), 0400u);
}

// A socket file at `path`, made by binding a Unix socket there; false when it cannot be made.
bool makeSocketFile(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its ending NUL must fit in sun_path. With the 108 bytes Linux has there, a path
    // of 107 characters passes and one of 108 is refused.
    if (path.native().size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind is what creates the socket file, and the file stays when the socket is closed. If no
    // socket could be opened, bind fails on the bad descriptor and the result is false.
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return bound;
}

// FIFOs, sockets and device nodes are not records: made readable by everyone, a device node would
// give its device away. Device nodes need root to be made; without it those rows are left out.
TEST_F(PermissionsTest, OnlyFoldersAndRegularFilesGetTheirFixedModes) {
    struct Kind {
        std::string name;
        std::function<bool(const fs::path&)> make;
    };
    const Kind kinds[] = {
        {"fifo", [](const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
        {"socket", makeSocketFile},
        {"character-device", [](const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
        {"block-device", [](const fs::path& path) { return ::mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0; }},
    };
    makeFolder("DataStore/v5/records/sub");
    const auto record = writeFile(pathIn("DataStore/v5/records/sub/record.idx"), "data");
    fs::permissions(record, fs::perms(0600));
    std::vector<fs::path> made;
    for (const auto& kind : kinds) {
        // Each kind is put at both levels, because the records folder's own entries and those of a
        // subfolder are repaired at different stages.
        for (const auto& folder : {recordsFolder(), recordsFolder() / "sub"}) {
            const auto path = folder / kind.name;
            if (!kind.make(path)) {
                // A device that can't be made for lack of privileges is passed over. Any other
                // failure ends the test: a FIFO or socket is expected to work for every user, and
                // a device may fail with EPERM alone.
                ASSERT_TRUE(kind.name.find("device") != std::string::npos && errno == EPERM)
                    << "cannot make " << path << ": " << std::strerror(errno);
                continue;
            }
            ::chmod(path.c_str(), 0600); // whatever the umask left
            // Just the files that were really made are listed, so the later check doesn't look for
            // devices that were left out.
            made.push_back(path);
        }
    }

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    // Passing over a special file is normal and must not produce a message.
    EXPECT_EQ(result.standardError, "");
    for (const auto& path : made) EXPECT_EQ(modeOf(path), 0600u) << path;
    // The record lies beside the special files in "sub", so its new mode shows that meeting them
    // did not end the work on that folder.
    EXPECT_EQ(modeOf(record), 0644u);
    EXPECT_EQ(modeOf(recordsFolder() / "sub"), 0755u);
}

// Another writer keeps adding records and folders to the store, renaming and removing them, while
// the repair walks it: what has gone by the time the repair gets to it is passed over, every run
// succeeds, and what stays is repaired.
TEST_F(PermissionsTest, RecordsAndFoldersRemovedOrRenamedDuringTheRepairArePassedOver) {
    // 8 folders of 200 records give the walk 1600 entries that stay in place, which makes it long
    // enough for the writer's changes to fall inside it.
    constexpr int kFolders = 8;
    constexpr int kRecordsPerFolder = 200;
    std::vector<fs::path> folders;
    for (int folder = 0; folder < kFolders; ++folder) {
        folders.push_back(makeFolder("DataStore/v5/records/" + std::to_string(folder)));
        for (int record = 0; record < kRecordsPerFolder; ++record) {
            writeFile(pathIn("DataStore/v5/records/" + std::to_string(folder) + "/" + std::to_string(record)), "");
        }
    }
    // O_EXCL makes sure that a new file is created. At 0600 it has a mode the repair wants to
    // change, so the repair has a reason to touch it before it goes.
    const auto createEmpty = [](const fs::path& path) {
        ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    };
    std::atomic<bool> stop{false};
    // Each round adds a batch of records and folders to every folder, renames them and removes them.
    constexpr int kBatch = 8;
    const auto writer = [&] {
        // The flag is read between rounds and not within one, so a round that has begun also
        // removes what it added. The next run's writer starts again at round 0 and needs those
        // names, such as "new0-0", to be free.
        for (unsigned round = 0; !stop.load(); ++round) {
            for (const auto& folder : folders) {
                for (int i = 0; i < kBatch; ++i) {
                    const std::string n = std::to_string(round) + "-" + std::to_string(i);
                    createEmpty(folder / ("new" + n));
                    fs::create_directory(folder / ("made" + n));
                    createEmpty(folder / ("made" + n) / "record");
                }
                // Renaming waits until the whole batch exists. A walk that has listed "made0-3"
                // may then find nothing under that name, and may meet the same folder again as
                // "renamed0-3".
                for (int i = 0; i < kBatch; ++i) {
                    const std::string n = std::to_string(round) + "-" + std::to_string(i);
                    fs::rename(folder / ("made" + n), folder / ("renamed" + n));
                    fs::rename(folder / ("new" + n), folder / ("moved" + n));
                }
                for (int i = 0; i < kBatch; ++i) {
                    const std::string n = std::to_string(round) + "-" + std::to_string(i);
                    fs::remove(folder / ("moved" + n));
                    fs::remove_all(folder / ("renamed" + n));
                }
            }
        }
    };
    // Whether a removal falls between the repair's listing and its change of mode is a matter of
    // timing, so the run is repeated.
    for (int run = 0; run < 10; ++run) {
        // The previous run left these at 0755 and 0644. Without the reset, the later runs would
        // pass even if they repaired nothing.
        for (const auto& folder : folders) {
            fs::permissions(folder, fs::perms(0700));
            fs::permissions(folder / "0", fs::perms(0600));
        }
        std::thread other(writer);
        const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
        stop = true;
        // The thread is joined before any ASSERT, because a failing one returns from the test, and
        // destroying a thread that is still joinable ends the whole program. The flag is cleared
        // after the join, or the writer could miss it and go on.
        other.join();
        stop = false;
        ASSERT_TRUE(result.succeeded()) << "run " << run << ": " << result;
        ASSERT_EQ(result.standardError, "") << "run " << run;
        for (const auto& folder : folders) {
            ASSERT_EQ(modeOf(folder), 0755u) << "run " << run;
            ASSERT_EQ(modeOf(folder / "0"), 0644u) << "run " << run;
        }
    }
}

// Here the link is the records folder itself and not an entry in it. The run must fail, and 0600
// and 0700 outside must stay, though the repair would turn them into 0644 and 0755.
TEST_F(PermissionsTest, RecordsFolderThatIsALinkFailsTheRunAndChangesNothingOutside) {
    const auto outsideFolder = makeFolder("outside");
    const auto outsideFile = writeFile(pathIn("outside/file"), "x");
    const auto outsideSub = makeFolder("outside/sub");
    fs::permissions(outsideFile, fs::perms(0600));
    fs::permissions(outsideSub, fs::perms(0700));
    // Just the parent is made, so that the name "records" is free for the link.
    makeFolder("DataStore/v5");
    fs::create_directory_symlink(outsideFolder, recordsFolder());

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_TRUE(result.exited && result.exitStatus == 1) << result;
    EXPECT_EQ(result.standardError,
              "filesystem error: the records folder is a symbolic link, which the permission repair does not "
              "follow: Too many levels of symbolic links [" + recordsFolder().string() + "]");
    EXPECT_EQ(modeOf(outsideFile), 0600u);
    EXPECT_EQ(modeOf(outsideSub), 0700u);
    // One recorded import shows that the failure came from the repair, after the import had
    // already been done.
    EXPECT_EQ(records().size(), 1u) << "the repair runs only after the imports";
}

TEST_F(PermissionsTest, EntriesSwappedForLinksDuringTheRepairNeverChangeTheLinksTargets) {
    const auto outsideFile = writeFile(pathIn("outside/file"), "x");
    const auto outsideFolder = makeFolder("outside/folder");
    // A rename can't cross file systems, and entries still being prepared must not be met by the
    // repair's walk.
    const auto staging = makeFolder("staging"); // same file system, outside the records folder
    constexpr int kFolders = 4;
    constexpr int kFilesPerFolder = 500;
    std::vector<fs::path> swapped;
    for (int folder = 0; folder < kFolders; ++folder) {
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const auto path = writeFile(pathIn("DataStore/v5/records/" + std::to_string(folder) + "/" + std::to_string(file)), "");
            // Every fifth file is swapped: 100 in each folder, 400 of the 2000. File "1" is not
            // among them, so it can be checked for its repaired mode after each run.
            if (file % 5 == 0) swapped.push_back(path);
        }
    }

    // Each swapped entry becomes, by an atomic rename, a link to the outside file or folder and
    // then a fresh 0600 file again, over and over while the driver runs.
    std::atomic<bool> stop{false};
    const auto swapLoop = [&] {
        for (unsigned round = 0; !stop.load(); ++round) {
            // The flag is checked between whole swaps. When the thread ends, each entry is a
            // regular file again and both staging names are free for the next run.
            for (std::size_t i = 0; i < swapped.size() && !stop.load(); ++i) {
                const auto link = staging / "link";
                const auto file = staging / "file";
                // Adding the round makes an entry's target alternate: entry 0 points to the file
                // in round 0 and to the folder in round 1.
                fs::create_symlink((round + i) % 2 == 0 ? outsideFile : outsideFolder, link);
                // A rename replaces the entry itself, even where that is a link, so the outside
                // file or folder is not written by the swapping.
                fs::rename(link, swapped[i]);
                ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
                fs::rename(file, swapped[i]);
            }
        }
    };
    for (int run = 0; run < 10; ++run) {
        fs::permissions(outsideFile, fs::perms(0600));
        fs::permissions(outsideFolder, fs::perms(0700));
        for (const auto& entry : fs::recursive_directory_iterator(recordsFolder())) {
            // fs::permissions follows links, so a link is skipped here to keep the reset from
            // changing the outside modes that the test is about.
            if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms(entry.is_directory() ? 0700 : 0600));
        }
        std::thread swapper(swapLoop);
        const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
        stop = true;
        swapper.join();
        stop = false;
        ASSERT_TRUE(result.succeeded()) << result;
        ASSERT_EQ(modeOf(outsideFile), 0600u) << "run " << run;
        ASSERT_EQ(modeOf(outsideFolder), 0700u) << "run " << run;
        // Without this check, a repair that did nothing at all would pass the two checks above.
        EXPECT_EQ(modeOf(recordsFolder() / "0" / "1"), 0644u) << "run " << run;
    }
}

TEST_F(PermissionsTest, TreeDeeperThanTheDescriptorLimitIsRepairedWhole) {
    // A walk that kept one descriptor open for each level would need about 300 and run out at 64.
    // The one-letter names keep the path short: 300 levels add about 600 characters.
    constexpr int kDepth = 300;
    constexpr rlim_t kLimit = 64;
    fs::path relative;
    for (int level = 0; level < kDepth; ++level) relative /= "d";
    const auto deepest = makeFolder("DataStore/v5/records" / relative);
    const auto file = writeFile(pathIn("DataStore/v5/records" / relative / "r.idx"), "data");
    fs::permissions(file, fs::perms(0600));
    // Goes up from the deepest folder and stops before the records folder, so each of the 300
    // levels starts with a mode that needs repair.
    for (fs::path folder = deepest; folder != recordsFolder(); folder = folder.parent_path()) {
        fs::permissions(folder, fs::perms(0700));
    }

    // Declared outside the block so that the limit is back to normal before the checks run, while
    // the driver was started under the lowered one.
    RunResult result;
    {
        const DescriptorLimit limit(kLimit);
        result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    }
    ASSERT_TRUE(result.succeeded()) << result;
    // The file and the deepest folder show that the walk got to the bottom, and the first "d"
    // shows that the top was not skipped.
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_EQ(modeOf(deepest), 0755u);
    EXPECT_EQ(modeOf(recordsFolder() / "d"), 0755u);
}

TEST_F(PermissionsTest, ItemsWhoseModeIsRightAreNotWritten) {
    const auto rightFile = writeFile(pathIn("DataStore/v5/records/right.idx"), "data");
    const auto rightFolder = makeFolder("DataStore/v5/records/folder");
    const auto innerFile = writeFile(pathIn("DataStore/v5/records/folder/inner.idx"), "data");
    const auto wrongFile = writeFile(pathIn("DataStore/v5/records/folder/wrong.idx"), "data");
    fs::permissions(rightFile, fs::perms(0644));
    // The folder's entries all exist by now. Adding one later would move the folder's change time
    // and look like a write by the repair.
    fs::permissions(rightFolder, fs::perms(0755));
    fs::permissions(innerFile, fs::perms(0644));
    fs::permissions(wrongFile, fs::perms(0600));
    const fs::path right[] = {rightFile, rightFolder, innerFile};
    std::vector<struct timespec> before;
    // Times are kept in the order of `right`, so index i means the same item in both.
    for (const auto& path : right) before.push_back(changeTimeOf(path));
    // The file system's clock must have moved on, or a mode written again would not show.
    const auto probe = pathIn("probe");
    // The inner file was the last of the three to be changed, so once the probe's time differs
    // from that one, the clock has left all three behind. Going to 0600 and back to 0644 gives the
    // probe a real mode change on each try.
    ASSERT_TRUE(waitUntil([&] {
        writeFile(pathIn("probe"), "");
        fs::permissions(probe, fs::perms(0600));
        fs::permissions(probe, fs::perms(0644));
        return !(changeTimeOf(probe) == before.back());
    }));

    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The comparison is written out inside EXPECT_TRUE because EXPECT_EQ's templates would not
        // find an operator declared in this unnamed namespace for a global type.
        EXPECT_TRUE(changeTimeOf(right[i]) == before[i]) << right[i] << " was written although its mode was right";
    }
    // This file lies beside an untouched one, so its new mode proves that the repair did visit the
    // folder.
    EXPECT_EQ(modeOf(wrongFile), 0644u);
}

} // namespace
} // namespace EndToEnd
