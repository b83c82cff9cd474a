// The whole-file write that readers never see half done: the bytes go to an exclusively created
// hidden sibling, which is then renamed onto the file. Used for response files and the pid file.
#pragma once

#include <filesystem>
#include <string_view>

namespace Corvelle {

// Replaces the file at `path` with `contents` in one step: the bytes go to a new file created
// exclusively (mode 0600) beside it, which is then renamed onto `path`. Nothing is ever written
// through an existing file or link. Throws std::filesystem::filesystem_error naming the path.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

} // namespace Corvelle
