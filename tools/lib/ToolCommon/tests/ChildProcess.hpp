// Test helper: runs a program as a child process (the shared child runs) and captures its two outputs.
// The child gets this process's environment, default signal handling and an empty signal mask.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitCode = -1;  // the exit status, or -1 when a signal ended the child
    int signal = 0;     // the signal that ended the child, else 0
    std::string standardOutput;
    std::string standardError;
};

// Runs `program` (path used as given, also argv[0]) with `arguments`, standard input from
// /dev/null, and waits for it. Throws std::system_error when it cannot be started.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments);
