// macOS: one fchmodat call, which with AT_SYMLINK_NOFOLLOW changes a link's own mode and never its
// target's. Linux's twin is ModeChange-linux.cpp.
#include "ModeChange.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Platform {

int changeModeWithoutFollowing(int folder, const char* name, mode_t mode) noexcept {
    return ::fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

} // namespace Platform
