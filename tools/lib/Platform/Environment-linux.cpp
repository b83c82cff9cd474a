// Linux: the C library's `environ`, which a program may name directly.
// macOS's twin is Environment-macos.cpp.
#include "Environment.hpp"

extern char** environ;

namespace Platform {

char** processEnvironment() noexcept { return environ; }

} // namespace Platform
