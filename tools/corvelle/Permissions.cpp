// The permission repair walk. Each folder is read through its own descriptor: an item's type comes
// from the directory read itself, and its mode is set by name relative to that descriptor, so an
// item costs one system call that resolves one path component, and no extra stat.
#include "Permissions.hpp"

#include "FileDescriptor.hpp"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Corvelle {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns an open directory stream and the descriptor under it, which it takes over from `file`.
class Directory {
public:
    Directory(FileDescriptor file, const fs::path& path) : stream_(::fdopendir(file.get())) {
        if (stream_ == nullptr) fail("cannot open directory", path, errno);
        file.release(); // closed with the stream from here on
    }
    ~Directory() { ::closedir(stream_); }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    int fd() const { return ::dirfd(stream_); }
    // The next entry other than "." and "..", or null at the end. Throws a read error.
    const dirent* next(const fs::path& path) {
        for (;;) {
            errno = 0;
            const dirent* entry = ::readdir(stream_);
            if (entry == nullptr) {
                if (errno != 0) fail("cannot read directory", path, errno);
                return nullptr;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            return entry;
        }
    }

private:
    DIR* stream_;
};

// macOS sets a link's own mode when asked not to follow it, so an item replaced by a link since
// the directory read keeps its target unchanged; Linux refuses that flag, and follows.
#ifdef __APPLE__
constexpr int kModeFlags = AT_SYMLINK_NOFOLLOW;
#else
constexpr int kModeFlags = 0;
#endif

enum class Kind { directory, link, other };

Kind kindOf(const Directory& directory, const dirent& entry, const fs::path& path) {
    switch (entry.d_type) {
    case DT_DIR: return Kind::directory;
    case DT_LNK: return Kind::link;
    case DT_UNKNOWN: break; // the file system does not say; ask it
    default: return Kind::other;
    }
    struct stat status {};
    if (::fstatat(directory.fd(), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        fail("cannot read the type of", path / entry.d_name, errno);
    }
    if (S_ISDIR(status.st_mode)) return Kind::directory;
    if (S_ISLNK(status.st_mode)) return Kind::link;
    return Kind::other;
}

// Sets the mode of everything inside the folder open as `fd`, a directory before its contents.
void repairInside(FileDescriptor folder, const fs::path& path) {
    Directory directory(std::move(folder), path);
    while (const dirent* entry = directory.next(path)) {
        const Kind kind = kindOf(directory, *entry, path);
        if (kind == Kind::link) continue; // a link's target is not ours to change
        const mode_t mode = kind == Kind::directory ? 0755 : 0644;
        if (::fchmodat(directory.fd(), entry->d_name, mode, kModeFlags) != 0) {
            fail("cannot set permissions", path / entry->d_name, errno);
        }
        if (kind != Kind::directory) continue;
        FileDescriptor child(::openat(directory.fd(), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child) {
            if (errno == EACCES) continue; // a folder the walk cannot open is passed over
            fail("cannot open directory", path / entry->d_name, errno);
        }
        repairInside(std::move(child), path / entry->d_name);
    }
}

} // namespace

void setWritePermissions(const fs::path& folder) {
    FileDescriptor file(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!file) {
        if (errno == EACCES) return;
        fail("cannot open directory", folder, errno);
    }
    repairInside(std::move(file), folder);
}

} // namespace Corvelle
