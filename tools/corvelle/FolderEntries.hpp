// The entries of one open folder, read one at a time for the permission repair: "." and ".." are
// left out, and a folder removed while it is read simply has no more entries.
#pragma once

#include "FileDescriptor.hpp"

#include <dirent.h>
#include <filesystem>

namespace Corvelle {

// Owns an open directory stream and the descriptor under it.
class FolderEntries {
public:
    // Takes over `folder`, an open folder whose path is `path` (for messages). Throws
    // ToolCommon::FileError "cannot open directory" when no stream can be made for it.
    FolderEntries(Platform::FileDescriptor folder, const std::filesystem::path& path);
    ~FolderEntries();
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    // The folder's descriptor, for the calls that address its entries by name.
    int fd() const noexcept;

    // The next entry other than "." and "..", or null at the end; valid until the next call. A
    // folder that has been removed ends (some systems answer ENOENT); other read errors throw
    // ToolCommon::FileError "cannot read directory".
    const dirent* next();

private:
    std::filesystem::path path_; // first: copied before the stream exists
    DIR* stream_;
};

} // namespace Corvelle
