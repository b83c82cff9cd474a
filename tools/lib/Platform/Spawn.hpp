// Starting a program as a child process with posix_spawn: the attributes both programs give their
// children, and failures reported as error numbers for each caller to word in its own message.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

// Where a child's standard error goes: the parent's own, or /dev/null.
enum class StandardError { inherited, discarded };

// A started child, or the error number of the step that failed to start it (`child` is then 0
// and nothing was started).
struct Spawned {
    pid_t child = 0;
    int error = 0;
};

// Starts `program` (used as given, never looked up on PATH) with `arguments` after its own path,
// the process's environment (processEnvironment), working directory and standard streams, every
// signal at its default action and none blocked, whatever this process ignores or blocks. On
// macOS the child inherits no descriptor but the three standard streams; on Linux every one
// without close-on-exec. Memory running out is thrown as std::bad_alloc; every other failure is
// returned. The child is the caller's to reap (see Wait.hpp).
Spawned spawn(const std::string& program, const std::vector<std::string>& arguments, StandardError standardError);

} // namespace Platform
