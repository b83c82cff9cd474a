// The program tests start when any child will do: it does nothing and exits with status 0, at a
// path both systems have (Debian has /bin/true as well, macOS only /usr/bin/true).
#pragma once

namespace TestSupport {

constexpr const char* kTrueProgram = "/usr/bin/true";

} // namespace TestSupport
