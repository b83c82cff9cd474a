// The permission repair walk. Every item is read with fstatat without following a link, and its
// mode is set, without following a link either, only where it differs, so a repaired store costs
// a walk and no writes. Folders are opened one name at a time relative to their parent's
// descriptor, never through a link; a worker holds at most a few descriptors whatever the depth,
// and waiting folders are kept as names, not open descriptors.
#include "Permissions.hpp"

#include "Errors.hpp"
#include "FileDescriptor.hpp"
#include "FolderQueue.hpp"
#include "ModeChange.hpp"
#include "ProcessorCount.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Corvelle {
namespace fs = std::filesystem;
using Platform::FileDescriptor;

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kItemMode = 0644;

// Descriptors one worker may hold at once: its folder's stream, the folder it opens next, and
// the one the C library may open inside fchmodat, with room to spare.
constexpr rlim_t kDescriptorsPerWorker = 4;
// Descriptors left to the rest of the process (standard streams, the pid file, the root folder).
constexpr rlim_t kDescriptorsKept = 32;

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw ToolCommon::FileError(what, path, error);
}

// Whether `name` inside the folder open as `folder` is a symbolic link now.
bool isLink(int folder, const char* name) {
    struct stat status {};
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// The errors fchmodat gives when it is asked not to follow a link and meets one, whose mode Linux
// cannot change; macOS changes the link's own mode instead.
bool isUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Owns an open directory stream and the descriptor under it, which it takes over from `file`.
class Directory {
public:
    Directory(FileDescriptor file, const fs::path& path) : stream_(::fdopendir(file.get())) {
        if (stream_ == nullptr) fail("cannot open directory", path, errno);
        file.release(); // closed with the stream from here on
    }
    ~Directory() { ::closedir(stream_); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    int fd() const { return ::dirfd(stream_); }
    // The next entry other than "." and "..", or null at the end. Throws a read error.
    const dirent* next(const fs::path& path) {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream_);
            if (entry == nullptr) {
                if (errno != 0) fail("cannot read directory", path, errno);
                return nullptr;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            return entry;
        }
    }

private:
    DIR* stream_;
};

// Opens the folder `name` inside `parent` without following a link. Empty when the walk passes it
// over: it refuses to be opened, or it has been swapped for a link since it was read.
FileDescriptor openFolder(int parent, const char* name, const fs::path& path) {
    FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) return folder;
    const int error = errno;
    if (error == EACCES) return {};
    if ((error == ENOTDIR || error == ELOOP) && isLink(parent, name)) return {};
    fail("cannot open directory", path, error);
}

// Whether `name` inside `parent` is still the item `seen` read earlier, and no link.
bool isStill(int parent, const char* name, const struct stat& seen) {
    struct stat status {};
    return ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(status.st_mode) &&
           status.st_dev == seen.st_dev && status.st_ino == seen.st_ino;
}

// Sets the mode of `name` inside `parent`, read as `seen`, without following a link; false when
// it has been swapped for a link (or another item) since it was read, which is passed over. A
// refusal for an item that looks unchanged is tried once more (a link may have been swapped in
// and out again, and a new file may get the old one's inode number) before it counts as a failure.
bool setMode(int parent, const char* name, mode_t mode, const struct stat& seen, const fs::path& path) {
    for (int attempt = 0;; ++attempt) {
        const int error = Platform::changeModeWithoutFollowing(parent, name, mode);
        if (error == 0) return true;
        if (!isUnsupported(error)) fail("cannot set permissions", path, error);
        if (!isStill(parent, name, seen)) return false;
        if (attempt == 1) fail("cannot set permissions", path, error);
    }
}

// Gives `name` inside `parent` its fixed mode if it has another one; true for a folder to walk.
bool repairItem(int parent, const char* name, const fs::path& path) {
    struct stat status {};
    if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) fail("cannot read the type of", path, errno);
    if (S_ISLNK(status.st_mode)) return false; // a link's target is not ours to change
    const bool folder = S_ISDIR(status.st_mode);
    const mode_t mode = folder ? kFolderMode : kItemMode;
    if ((status.st_mode & 07777) != mode && !setMode(parent, name, mode, status, path)) return false;
    return folder;
}

std::string joined(const std::string& relative, const char* name) {
    return relative.empty() ? std::string(name) : relative + '/' + name;
}

// One walk over the records folder, shared by its workers.
struct Walk {
    int root;
    fs::path rootPath;
    FolderQueue queue;
};

// Opens the waiting folder `relative` (names separated by "/") from the records folder, one name
// at a time; empty when it is passed over on the way.
FileDescriptor openWaiting(const Walk& walk, const std::string& relative) {
    FileDescriptor folder(::openat(walk.root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) fail("cannot open directory", walk.rootPath, errno);
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        const std::string name = relative.substr(start, end - start);
        folder = openFolder(folder.get(), name.c_str(), walk.rootPath / relative.substr(0, end));
        if (!folder) return {};
        start = end + 1;
    }
    return folder;
}

// Repairs the contents of the folder `relative`, open as `file`. Its first subfolder is walked
// next by this worker, the others are left to any worker, so a chain of folders however deep
// costs one descriptor a level and holds no more than two at once.
void repairFolder(Walk& walk, FileDescriptor file, std::string relative) {
    while (file) {
        const fs::path path = walk.rootPath / relative;
        Directory directory(std::move(file), path);
        std::optional<std::string> first;
        while (const dirent* entry = directory.next(path)) {
            if (walk.queue.failed()) return;
            if (!repairItem(directory.fd(), entry->d_name, path / entry->d_name)) continue;
            if (first) {
                walk.queue.add(joined(relative, entry->d_name));
            } else {
                first = entry->d_name;
            }
        }
        if (!first) return;
        file = openFolder(directory.fd(), first->c_str(), path / *first);
        relative = joined(relative, first->c_str());
    }
}

void work(Walk& walk) {
    while (std::optional<std::string> relative = walk.queue.take()) {
        try {
            FileDescriptor folder = openWaiting(walk, *relative);
            repairFolder(walk, std::move(folder), std::move(*relative));
        } catch (...) {
            walk.queue.fail(std::current_exception());
        }
        walk.queue.finished();
    }
}

// Repairs the records folder's own entries on the calling thread and leaves each of its
// subfolders, whose mode is right by then, waiting for a worker.
void repairTopLevel(Walk& walk) {
    Directory directory(openWaiting(walk, std::string()), walk.rootPath);
    while (const dirent* entry = directory.next(walk.rootPath)) {
        if (repairItem(directory.fd(), entry->d_name, walk.rootPath / entry->d_name)) walk.queue.add(entry->d_name);
    }
}

// The import's worker count, fewer where the descriptor limit would not leave each a few.
unsigned threadCount() {
    unsigned threads = Platform::processorCount();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const rlim_t spare = limit.rlim_cur > kDescriptorsKept ? limit.rlim_cur - kDescriptorsKept : 0;
        threads = static_cast<unsigned>(std::min<rlim_t>(threads, spare / kDescriptorsPerWorker));
    }
    return std::max(1u, threads);
}

// The records folder, opened without following a link: a link there is an error, since
// descending it would change modes outside the store.
FileDescriptor openRecordsFolder(const fs::path& folder) {
    FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (file) return file;
    const int error = errno;
    if (error == EACCES) return {};
    struct stat status {};
    if ((error == ENOTDIR || error == ELOOP) && ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        fail("the records folder is a symbolic link, which the permission repair does not follow", folder, ELOOP);
    }
    fail("cannot open directory", folder, error);
}

} // namespace

void setWritePermissions(const fs::path& folder) {
    const FileDescriptor root = openRecordsFolder(folder);
    if (!root) return; // a records folder the walk cannot open is passed over, like any other
    Walk walk{root.get(), folder, FolderQueue()};
    repairTopLevel(walk);
    // No worker for a records folder without subfolders. Otherwise the whole count, the calling
    // thread being one of them: a single waiting folder may hold the store's many folders.
    if (walk.queue.waiting() == 0) return;
    const std::size_t threads = threadCount();
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            workers.emplace_back(work, std::ref(walk));
        } catch (const std::system_error&) {
            break; // fewer workers still walk every folder
        }
    }
    work(walk);
    for (auto& worker : workers) worker.join();
    walk.queue.rethrowIfFailed();
}

} // namespace Corvelle
