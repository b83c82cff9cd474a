// The names of signals as a build log should show them ("SIGKILL", not 9): the numbers differ
// between Linux and macOS, the names do not.
#pragma once

#include <string>

namespace Corvelle {

// "SIGKILL" for SIGKILL, and so on for the signals both systems have; "signal N" for another.
std::string signalName(int signalNumber);

} // namespace Corvelle
