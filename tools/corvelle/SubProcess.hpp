// Running an external program to its end: the import tool and "/bin/kill".
// The child inherits our streams (standard error optionally discarded), environment and folder.
#pragma once

#include <string>
#include <vector>

namespace Corvelle {

// Starts `program` (used as given, never looked up on PATH) with `arguments` and waits for it.
// Returns its exit code, or the signal's number when a signal ended it. Throws std::system_error
// naming the program when it cannot be started. With `ignoreStdErr` its standard error goes to
// /dev/null.
int runSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr);

} // namespace Corvelle
