// Makes the imported records writable: every folder below the records folder becomes 0755 and
// every other item 0644. Symbolic links are neither followed nor changed.
#pragma once

#include <filesystem>

namespace Corvelle {

// Walks everything below `folder` (the folder itself keeps its mode), a directory before its
// contents, and replaces each item's permission bits. Folders the walk cannot open are passed
// over; an item whose kind cannot be read or whose mode cannot be set stops the walk with the
// platform's error.
void setWritePermissions(const std::filesystem::path& folder);

} // namespace Corvelle
