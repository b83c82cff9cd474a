// Makes the imported records writable: every folder below the records folder becomes 0755 and
// every regular file 0644. Symbolic links are neither followed nor changed.
#pragma once

#include "RefusedFolders.hpp"
#include "Workers.hpp"

#include <cstddef>
#include <filesystem>
#include <vector>

namespace Corvelle {

// What one repair did: the entries it looked at below the records folder, the modes it set, and
// the folders it may not open (ordered by path).
struct RepairDone {
    std::size_t walked = 0;
    std::size_t changed = 0;
    std::vector<RefusedFolder> refused;
};

// Walks everything below `folder` (the folder itself keeps its mode) on the import's worker
// threads, made by `start` (fewer where it cannot make them), a directory's mode set before its
// contents are visited, and sets each folder's and regular file's permission bits where they
// differ from its fixed mode; other kinds (links, FIFOs, sockets, device nodes) are left as they
// are. `folder` itself must not be a symbolic link. Another writer may change the store
// meanwhile: an item that has gone by the time it is used is passed over. Folders the walk may not
// open (`folder` too) are passed over and returned, with the counts of what was done. An item
// whose kind cannot be read or whose mode cannot be set ends the walk, and the first such failure
// is thrown as a ToolCommon::FileError with the platform's error.
RepairDone setWritePermissions(const std::filesystem::path& folder, const ThreadStarter& start = startThread);

} // namespace Corvelle
