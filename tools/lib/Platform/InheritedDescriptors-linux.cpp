// Linux has no spawn flag that closes the other descriptors: a child inherits every descriptor
// without close-on-exec, so both programs open all of theirs with O_CLOEXEC. macOS's twin is
// InheritedDescriptors-macos.cpp.
#include "InheritedDescriptors.hpp"

namespace Platform {

short inheritanceFlags() noexcept { return 0; }

int inheritStandardStreamsOnly(posix_spawn_file_actions_t*) noexcept { return 0; }

} // namespace Platform
