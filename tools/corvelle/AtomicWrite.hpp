// The whole-file write that readers never see half done: the bytes go to an exclusively created
// hidden sibling, which is then renamed onto the file. Used for the run's trace and the pid file
// (which stays open and locked).
#pragma once

#include "FileDescriptor.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace Corvelle {

// Replaces the file at `path` with `contents` in one step: the bytes go to a new file created
// exclusively (mode 0600) beside it, which is then renamed onto `path`. Nothing is ever written
// through an existing file or link. Throws ToolCommon::FileError naming the path. The path is
// taken as text: the sibling's name is made from it without parsing it into components.
void writeFileAtomically(const std::string& path, std::string_view contents);

// The same, for a file that its writer holds an exclusive flock lock on while it is in use: the new
// file is locked before it is renamed onto `path`, so that it is never there unlocked, and its open
// descriptor (close-on-exec) is returned, holding the lock until it is closed.
Platform::FileDescriptor writeLockedFileAtomically(const std::filesystem::path& path, std::string_view contents);

} // namespace Corvelle
