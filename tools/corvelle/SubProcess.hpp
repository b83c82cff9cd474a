// Running an external program to its end: the import tool and "/bin/kill", with our streams (standard
// error optionally discarded), environment and folder, and the driver's words for what fails.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace Corvelle {

// Starts `program` (used as given, never looked up on PATH) with `arguments` and waits for it.
// Returns its exit code, or the signal's number when a signal ended it. Throws
// ToolCommon::SystemError naming the program when it cannot be started. With `ignoreStdErr` its standard error goes to
// /dev/null.
int runSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr);

// How a child ended: it exited with `exitStatus`, or `signal` (not 0) ended it.
struct ChildEnd {
    int exitStatus = 0;
    int signal = 0;

    bool succeeded() const { return signal == 0 && exitStatus == 0; }
};

// The two halves of a run, for a caller that must know the child while it runs: the start, which
// throws as above, and the wait, which reaps the child and returns the status as runSubProcess
// does, or how it ended.
pid_t startSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr);
int waitForSubProcess(pid_t child);
ChildEnd reapSubProcess(pid_t child);

// Blocks until `child` has ended (a tool that stops and is continued is waited through) but leaves
// it unreaped, so its process id cannot be reused yet.
void waitUntilEnded(pid_t child);

} // namespace Corvelle
