// The tests' one way to start a child: a program with its arguments, started with posix_spawn in a
// setting the test gives completely, run to its end or not, and the system programs found by name.
#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>
#include <string>
#include <vector>

namespace TestSupport {

// A program (used as given, no search path) and its arguments after argument zero, its own path.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// Where a child runs: exactly this environment ("NAME=value"), this folder (empty: ours), standard
// input empty and both outputs into files (created or emptied). Standard error can be a copy of one
// of our descriptors instead (a pipe whose reader has gone, say), and the child can lead a process
// group of its own, so that a signal can be sent to it and its children together.
struct ChildSetting {
    std::vector<std::string> environment;
    std::filesystem::path workingDirectory;
    std::filesystem::path standardOutput = "/dev/null";
    std::filesystem::path standardError = "/dev/null";
    int standardErrorDescriptor = -1; // used instead of `standardError` when not -1
    bool ownProcessGroup = false;
};

// What runToEnd returns for a child that a signal ended: this plus the signal's number.
constexpr int kSignalledStatus = 1000;

// Starts `command` in `setting` with default signal dispositions and an empty signal mask, and
// returns its process id. Throws std::system_error when it cannot be started.
pid_t startChild(const Command& command, const ChildSetting& setting);

// Waits for the end of a child that startChild started: as runToEnd returns it.
int waitForEnd(pid_t child);

// Starts `command` in `setting` and waits for its end: its exit status, or kSignalledStatus plus
// the signal that ended it. Throws std::system_error when it cannot be started or waited for.
int runToEnd(const Command& command, const ChildSetting& setting);

// The bytes a child wrote into the file at `path` (empty when there is no such file).
std::string outputIn(const std::filesystem::path& path);

// A system program found in /usr/bin, /bin, /usr/sbin or /sbin, if one is there.
std::optional<std::filesystem::path> systemProgram(const std::string& name);

// Runs a system program in "/" with the system's PATH only and no output kept but its standard
// error, which lands in `standardError`; 0 when it succeeded. Never throws: a child that cannot be
// started counts as a failure, with the reason in `standardError`.
int runQuietly(const Command& command, std::string& standardError);

} // namespace TestSupport
