// macOS: `environ` is not there for code outside the main executable to link against, so the
// environment comes from _NSGetEnviron(). Linux's twin is Environment-linux.cpp.
#include "Environment.hpp"

#include <crt_externs.h>

namespace Platform {

char** processEnvironment() noexcept { return *_NSGetEnviron(); }

} // namespace Platform
