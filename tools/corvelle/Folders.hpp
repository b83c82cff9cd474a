// Creating the records folder with its missing parents, the same way whichever C++ library the
// driver is built with: mkdir one level at a time, each failure named by the folder asked for.
#pragma once

#include <filesystem>

namespace Corvelle {

// Creates `folder` and its missing parents (mode 0777 less the umask); an existing folder, or a
// link to one, is fine. Throws ToolCommon::FileError "cannot create directories" naming `folder`
// with the first failure on the way: "Not a directory" when something other than a folder is in
// the way, at `folder` or above it.
void createFolders(const std::filesystem::path& folder);

} // namespace Corvelle
