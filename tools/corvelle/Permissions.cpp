// The permission repair walk. Folders are opened one name at a time relative to their parent's
// descriptor, never through a link; a thread holds at most a few descriptors whatever the depth,
// and waiting folders are kept as names, not open descriptors. Each entry's steps are in
// EntryRepair.cpp, the threads in Workers.cpp.
#include "Permissions.hpp"

#include "EntryRepair.hpp"
#include "Errors.hpp"
#include "FileDescriptor.hpp"
#include "FolderEntries.hpp"
#include "FolderQueue.hpp"
#include "ProcessorCount.hpp"
#include "RepairPace.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

namespace Corvelle {
namespace fs = std::filesystem;
using Platform::FileDescriptor;

namespace {

// Descriptors one thread may hold at once: its folder's stream, the folder it opens next, and
// the one the C library may open inside fchmodat, with room to spare.
constexpr rlim_t kDescriptorsPerThread = 4;
// Descriptors left to the rest of the process (standard streams, the pid file, the root folder).
constexpr rlim_t kDescriptorsKept = 32;

std::string joined(const std::string& relative, const char* name) {
    return relative.empty() ? std::string(name) : relative + '/' + name;
}

// One walk over the records folder, shared by its threads. The counts are added to once per
// folder, from each thread's own tally, so that the threads do not contend for them per entry.
struct Walk {
    int root;
    fs::path rootPath;
    FolderQueue queue;
    RefusedFolders refused;
    std::atomic<std::size_t> walked{0};
    std::atomic<std::size_t> changed{0};
};

// One folder's entries as they are repaired, added to the walk's counts at its end.
class Tally {
public:
    explicit Tally(Walk& walk) : walk_(walk) {}
    ~Tally() {
        walk_.walked.fetch_add(walked_, std::memory_order_relaxed);
        walk_.changed.fetch_add(changed_, std::memory_order_relaxed);
    }
    Tally(const Tally&) = delete;
    Tally& operator=(const Tally&) = delete;

    // The repair of `entry` of the folder open as `folder` (whose path is `folderPath`), counted;
    // true for a folder to walk. Only an entry that the folder's read gave as a regular file (some
    // file systems give no kind) may be set without a look.
    bool repair(int folder, const dirent& entry, const fs::path& folderPath) {
        RepairedEntry repaired;
        if (entry.d_type == DT_REG && pace_.skipsLook()) {
            repaired = repairRecordUnseen(folder, entry.d_name, folderPath);
        } else {
            repaired = repairEntry(folder, entry.d_name, folderPath);
            pace_.looked(repaired.modeSet);
        }
        ++walked_;
        changed_ += repaired.modeSet ? 1 : 0;
        return repaired.walkInto;
    }

private:
    Walk& walk_;
    RepairPace pace_;
    std::size_t walked_ = 0;
    std::size_t changed_ = 0;
};

// The folder `name` inside `parent`, or nothing when the walk passes it over; a refusal is noted.
FileDescriptor openFolder(Walk& walk, int parent, const char* name, const fs::path& path) {
    OpenedFolder opened = openFolderEntry(parent, name, path);
    if (opened.refusal != 0) walk.refused.add(path, opened.refusal);
    return std::move(opened.file);
}

// Opens the waiting folder `relative` (names separated by "/") from the records folder, one name
// at a time; empty when it is passed over on the way.
FileDescriptor openWaiting(Walk& walk, const std::string& relative) {
    FileDescriptor folder = openFolder(walk, walk.root, ".", walk.rootPath);
    std::size_t start = 0;
    while (folder && start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string name = relative.substr(start, end - start);
        folder = openFolder(walk, folder.get(), name.c_str(), walk.rootPath / relative.substr(0, end));
        start = end + 1;
    }
    return folder;
}

// Repairs the contents of the folder `relative`, open as `file`. Its first subfolder is walked
// next by this thread, the others are left to any thread, so a chain of folders however deep
// costs one descriptor a level and holds no more than two at once.
void repairFolder(Walk& walk, FileDescriptor file, std::string relative) {
    while (file) {
        const fs::path path = walk.rootPath / relative;
        FolderEntries entries(std::move(file), path);
        std::optional<std::string> first;
        Tally tally(walk);
        while (const dirent* entry = entries.next()) {
            if (walk.queue.failed()) return;
            if (!tally.repair(entries.fd(), *entry, path)) continue;
            if (first) {
                walk.queue.add(joined(relative, entry->d_name));
            } else {
                first = entry->d_name;
            }
        }
        if (!first) return;
        file = openFolder(walk, entries.fd(), first->c_str(), path / *first);
        relative = joined(relative, first->c_str());
    }
}

// The body of every thread of the walk: it takes waiting folders until none is left, and hands
// any failure to the walk's one report, which ends the walk for all.
void work(Walk& walk) noexcept {
    try {
        while (std::optional<std::string> relative = walk.queue.take()) {
            try {
                FileDescriptor folder = openWaiting(walk, *relative);
                repairFolder(walk, std::move(folder), std::move(*relative));
            } catch (...) {
                walk.queue.fail(std::current_exception());
            }
            walk.queue.finished();
        }
    } catch (...) {
        walk.queue.fail(std::current_exception());
    }
}

// Repairs the records folder's own entries on the calling thread and leaves each of its
// subfolders, whose mode is right by then, waiting for a thread.
void repairTopLevel(Walk& walk, FileDescriptor folder) {
    FolderEntries entries(std::move(folder), walk.rootPath);
    Tally tally(walk);
    while (const dirent* entry = entries.next()) {
        if (tally.repair(entries.fd(), *entry, walk.rootPath)) walk.queue.add(entry->d_name);
    }
}

// The import's worker count, fewer where the descriptor limit would not leave each a few.
unsigned threadCount() {
    unsigned threads = Platform::processorCount();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = limit.rlim_cur > kDescriptorsKept ? limit.rlim_cur - kDescriptorsKept : 0;
        threads = static_cast<unsigned>(std::min<rlim_t>(threads, spare / kDescriptorsPerThread));
    }
    return std::max(1u, threads);
}

// The records folder, opened without following a link: a link there is an error, since
// descending it would change modes outside the store. Empty, with the refusal, when the run may
// not open it.
OpenedFolder openRecordsFolder(const fs::path& folder) {
    FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (file) return {std::move(file), 0};
    const int error = errno;
    if (error == EACCES) return {FileDescriptor(), error};
    struct stat status {};
    if ((error == ENOTDIR || error == ELOOP) && ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        throw ToolCommon::FileError("the records folder is a symbolic link, which the permission repair does not follow",
                                    folder, ELOOP);
    }
    throw ToolCommon::FileError("cannot open directory", folder, error);
}

} // namespace

RepairDone setWritePermissions(const fs::path& folder, const ThreadStarter& start) {
    OpenedFolder root = openRecordsFolder(folder);
    if (!root.file) return {0, 0, {{folder, root.refusal}}};
    Walk walk{root.file.get(), folder, FolderQueue(), RefusedFolders()};
    FileDescriptor top = openWaiting(walk, std::string()); // one the walk of its entries can own
    if (!top) return {0, 0, walk.refused.sorted()};
    repairTopLevel(walk, std::move(top));
    // No other thread for a records folder without subfolders. Otherwise the whole count, the
    // calling thread being one of them: a single waiting folder may hold the store's many folders.
    // The walk's failures are its queue's, which ends the walk for every thread; `work` lets
    // none escape, so `escaped` stays empty.
    FirstFailure escaped;
    if (walk.queue.waiting() != 0) runOnWorkers(threadCount(), [&walk] { work(walk); }, escaped, start);
    walk.queue.rethrowIfFailed();
    return {walk.walked.load(), walk.changed.load(), walk.refused.sorted()};
}

} // namespace Corvelle
