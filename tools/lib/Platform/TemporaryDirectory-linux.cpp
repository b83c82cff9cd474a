// Linux: /tmp, the folder the file system hierarchy names for temporary files.
// macOS's twin is TemporaryDirectory-macos.cpp.
#include "TemporaryDirectory.hpp"

namespace Platform {

std::filesystem::path perUserTemporaryDirectory() { return "/tmp"; }

} // namespace Platform
