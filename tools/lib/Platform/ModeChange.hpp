// Setting an item's mode by name inside an open folder without following a link, where the two
// systems differ (ModeChange-linux.cpp, ModeChange-macos.cpp).
#pragma once

#include <sys/types.h>

namespace Platform {

// fchmodat(folder, name, mode, AT_SYMLINK_NOFOLLOW): a link is never followed to its target. Linux
// cannot change a link's own mode and answers a link with ENOTSUP or EOPNOTSUPP; macOS changes the
// link's own mode. Returns 0, or the error number of the failure. Safe on many threads at once.
int changeModeWithoutFollowing(int folder, const char* name, mode_t mode) noexcept;

} // namespace Platform
