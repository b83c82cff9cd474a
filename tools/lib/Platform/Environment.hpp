// The process's own environment, as a child started with it gets it: Linux and macOS reach it
// differently (Environment-linux.cpp, Environment-macos.cpp).
#pragma once

namespace Platform {

// The process's environment as the null-terminated array of "NAME=value" texts that exec and
// posix_spawn take; it reflects setenv and unsetenv made before the call.
char** processEnvironment() noexcept;

} // namespace Platform
