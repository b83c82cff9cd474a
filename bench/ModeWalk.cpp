// The floor of the permission repair with every mode wrong: one thread that reads each folder of
// a tree and sets every item's mode by name relative to the folder (fchmodat, one call an item).
// Usage: bench-mode-walk ROOT; folders get 0755, other items 0644. Nothing is read per item.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets the modes of everything inside the folder open as `fd` (taken over), folders first walked.
bool walk(int fd, const std::string& path) {
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        const bool isFolder = entry->d_type == DT_DIR;
        if (::fchmodat(::dirfd(folder), name, isFolder ? 0755 : 0644, 0) != 0) {
            std::perror((path + "/" + name).c_str());
            ok = false;
        }
        if (isFolder) {
            const int sub = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ok = sub >= 0 && walk(sub, path + "/" + name) && ok;
        }
    }
    ::closedir(folder);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench-mode-walk ROOT\n", stderr);
        return 2;
    }
    const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    return walk(root, argv[1]) ? 0 : 1;
}
