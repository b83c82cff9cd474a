// Which descriptors a spawned child inherits: the one spawn setting where Linux and macOS differ
// (InheritedDescriptors-linux.cpp, InheritedDescriptors-macos.cpp). Used by Spawn.cpp alone.
#pragma once

#include <spawn.h>

namespace Platform {

// Flags to add to the spawn's attributes so that the child inherits only what
// `inheritStandardStreamsOnly` names (none where the system has no such flag).
short inheritanceFlags() noexcept;

// Adds to `actions` what makes the child inherit the three standard streams. Returns 0 or the
// error number of the step that failed.
int inheritStandardStreamsOnly(posix_spawn_file_actions_t* actions) noexcept;

} // namespace Platform
