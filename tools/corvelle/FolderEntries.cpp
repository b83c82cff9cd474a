// Reading a folder's entries with readdir, which reports an error only through errno, so errno is
// cleared before each call to tell the end from a failure.
#include "FolderEntries.hpp"

#include "Errors.hpp"

#include <cerrno>
#include <utility>

namespace Corvelle {

FolderEntries::FolderEntries(Platform::FileDescriptor folder, const std::filesystem::path& path)
    : path_(path), stream_(::fdopendir(folder.get())) {
    if (stream_ == nullptr) throw ToolCommon::FileError("cannot open directory", path_, errno);
    folder.release(); // closed with the stream from here on
}

FolderEntries::~FolderEntries() { ::closedir(stream_); }

int FolderEntries::fd() const noexcept { return ::dirfd(stream_); }

const dirent* FolderEntries::next() {
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream_);
        if (entry == nullptr) {
            if (errno != 0 && errno != ENOENT) throw ToolCommon::FileError("cannot read directory", path_, errno);
            return nullptr;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        return entry;
    }
}

} // namespace Corvelle
