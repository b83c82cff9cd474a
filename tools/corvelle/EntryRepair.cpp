// Every entry is read with fstatat and changed with fchmodat by name relative to its folder's
// descriptor (a record changed unread where its folder's records mostly need it), never following a
// link; the store may change meanwhile (another writer, a swapped link), so each failure is first
// asked whether the entry simply is not there any more.
#include "EntryRepair.hpp"

#include "Errors.hpp"
#include "ModeChange.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace Corvelle {
namespace fs = std::filesystem;
using Platform::FileDescriptor;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw ToolCommon::FileError(what, path, error);
}

// The entry's full path is joined only here, for the message: building it for every entry of a
// large store cost far more than the calls that read and set its mode.
[[noreturn]] void fail(const char* what, const fs::path& folderPath, const char* name, int error) {
    fail(what, folderPath / name, error);
}

// Whether `name` inside the folder open as `folder` is a symbolic link now.
bool isLink(int folder, const char* name) {
    struct stat status {};
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

// The errors fchmodat gives when it is asked not to follow a link and meets one, whose mode Linux
// cannot change; macOS changes the link's own mode instead.
bool isUnsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// Whether `name` inside `parent` is still the item `seen` read earlier, and no link.
bool isStill(int parent, const char* name, const struct stat& seen) {
    struct stat status {};
    return ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(status.st_mode) &&
           status.st_dev == seen.st_dev && status.st_ino == seen.st_ino;
}

// Sets the mode of `name` inside `parent`, read as `seen`, without following a link; false when
// it has gone or been swapped for a link (or another item) since it was read, which is passed
// over. A refusal for an item that looks unchanged is tried once more (a link may have been
// swapped in and out again, and a new file may get the old one's inode number) before it counts
// as a failure.
bool setMode(int parent, const char* name, mode_t mode, const struct stat& seen, const fs::path& parentPath) {
    for (int attempt = 0;; ++attempt) {
        const int error = Platform::changeModeWithoutFollowing(parent, name, mode);
        if (error == 0) return true;
        if (hasGone(error)) return false;
        if (!isUnsupported(error)) fail("cannot set permissions", parentPath, name, error);
        if (!isStill(parent, name, seen)) return false;
        if (attempt == 1) fail("cannot set permissions", parentPath, name, error);
    }
}

} // namespace

bool hasGone(int error) noexcept { return error == ENOENT || error == ENOTDIR; }

RepairedEntry repairEntry(int folder, const char* name, const fs::path& folderPath) {
    struct stat status {};
    if (::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        if (hasGone(error)) return {};
        fail("cannot read the type of", folderPath, name, error);
    }
    // A link's target is not ours to change, and a FIFO, socket or device node made readable by
    // everyone could give away what passes through it.
    const bool isFolder = S_ISDIR(status.st_mode);
    if (!isFolder && !S_ISREG(status.st_mode)) return {};
    const mode_t mode = isFolder ? kFolderMode : kRecordMode;
    if ((status.st_mode & 07777) == mode) return {isFolder, false};
    if (!setMode(folder, name, mode, status, folderPath)) return {};
    return {isFolder, true};
}

RepairedEntry repairRecordUnseen(int folder, const char* name, const fs::path& folderPath) {
    const int error = Platform::changeModeWithoutFollowing(folder, name, kRecordMode);
    if (error == 0) return {false, true};
    if (hasGone(error)) return {};
    return repairEntry(folder, name, folderPath);
}

OpenedFolder openFolderEntry(int parent, const char* name, const fs::path& path) {
    FileDescriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) return {std::move(folder), 0};
    const int error = errno;
    if (error == EACCES) return {FileDescriptor(), error};
    if (hasGone(error) || (error == ELOOP && isLink(parent, name))) return {};
    fail("cannot open directory", path, error);
}

} // namespace Corvelle
