// Makes the imported records writable: every folder below the records folder becomes 0755 and
// every other item 0644. Symbolic links are neither followed nor changed.
#pragma once

#include <filesystem>

namespace Corvelle {

// Walks everything below `folder` (the folder itself keeps its mode) on the import's worker
// threads, a directory's mode set before its contents are visited, and sets each item's
// permission bits where they differ from its fixed mode. `folder` itself must not be a symbolic
// link. Folders the walk cannot open are passed over; an item whose kind cannot be read or whose
// mode cannot be set ends the walk, and the first such failure is thrown with the platform's error.
void setWritePermissions(const std::filesystem::path& folder);

} // namespace Corvelle
