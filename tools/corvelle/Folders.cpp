// mkdir from the folder upward only as far as parents are missing, then downward again; a folder
// another process makes meanwhile counts as made.
#include "Folders.hpp"

#include "Errors.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace Corvelle {
namespace fs = std::filesystem;
namespace {

// The error of an item found at `folder` by mkdir: none for a folder (or a link to one),
// ENOTDIR for anything else, and EEXIST for what cannot be looked at (a dangling link).
int existingItemError(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return EEXIST;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// mkdir of `folder` alone: 0 when the folder is there afterwards, or the error.
int makeFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return 0;
    const int error = errno;
    return error == EEXIST ? existingItemError(folder) : error;
}

// 0 when `folder` and its parents are there afterwards, or the first error.
int makeFolders(const fs::path& folder) {
    const int error = makeFolder(folder);
    if (error != ENOENT) return error;
    const fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return error;
    if (const int parentError = makeFolders(parent); parentError != 0) return parentError;
    return makeFolder(folder);
}

} // namespace

void createFolders(const fs::path& folder) {
    if (const int error = makeFolders(folder); error != 0) {
        throw ToolCommon::FileError("cannot create directories", folder, error);
    }
}

} // namespace Corvelle
