// macOS: POSIX_SPAWN_CLOEXEC_DEFAULT closes every descriptor in the child but those the file
// actions name, so a descriptor Xcode left open without close-on-exec never reaches a child.
// Linux's twin is InheritedDescriptors-linux.cpp.
#include "InheritedDescriptors.hpp"

namespace Platform {

short inheritanceFlags() noexcept { return POSIX_SPAWN_CLOEXEC_DEFAULT; }

int inheritStandardStreamsOnly(posix_spawn_file_actions_t* actions) noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (int error = ::posix_spawn_file_actions_addinherit_np(actions, fd)) return error;
    }
    return 0;
}

} // namespace Platform
