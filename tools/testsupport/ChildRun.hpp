// The tests' one way to start a child and the one account of how it ended: a program started with
// posix_spawn in a setting the test gives completely, its outputs caught, always reaped.
#pragma once

#include "TemporaryFolder.hpp"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace TestSupport {

// A program (used as given, no search path) and its arguments after argument zero, its own path.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// Where a child runs: exactly this environment ("NAME=value"), this folder (empty: ours), standard
// input empty. Each output left empty is caught and read into the run's result; a path (such as
// "/dev/null" or "/dev/full") sends it there instead, created or emptied. Standard error can be a
// copy of one of our descriptors (a pipe whose reader has gone, say), and the child can lead a
// process group of its own, so that a signal can be sent to it and its children together.
struct ChildSetting {
    std::vector<std::string> environment{};
    std::filesystem::path workingDirectory{};
    std::filesystem::path standardOutput{};
    std::filesystem::path standardError{};
    int standardErrorDescriptor = -1; // used instead of `standardError` when not -1
    bool ownProcessGroup = false;
};

// How a child ended and what it wrote on the outputs that were caught (empty for the others).
struct RunResult {
    bool exited = false;  // true: it called exit; false: a signal ended it (or it never started)
    int exitStatus = -1;  // meaningful when `exited`
    int signal = 0;       // the signal that ended it, when not `exited`
    std::string standardOutput;
    std::string standardError;

    bool succeeded() const { return exited && exitStatus == 0; }
};

// "exit status 1" or "signal 9", then both outputs: for failure messages.
std::ostream& operator<<(std::ostream& stream, const RunResult& result);

// A started child. Ending the object before the child was waited for kills it (SIGKILL) and reaps
// it, so no test leaves a process behind.
class BackgroundProcess {
public:
    // Starts `command` in `setting` with default signal dispositions and an empty signal mask.
    // Throws std::system_error naming the program when it cannot be started.
    BackgroundProcess(const Command& command, const ChildSetting& setting);
    BackgroundProcess(BackgroundProcess&& other) noexcept;
    BackgroundProcess& operator=(BackgroundProcess&&) = delete;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess();

    pid_t pid() const { return pid_; }
    bool hasEnded() const { return ended_.has_value(); }

    // Sends `signalNumber` to the child (no effect once it has been reaped).
    void sendSignal(int signalNumber) const;

    // Sends `signalNumber` to the child's whole process group, for a child that leads one
    // (ChildSetting::ownProcessGroup); no effect once it has been reaped.
    void sendSignalToGroup(int signalNumber) const;

    // Blocks until the child has ended and reaps it; the same result on every call.
    RunResult wait();

    // The result if the child has ended by now (reaping it), without blocking.
    std::optional<RunResult> poll();

private:
    void finish(int waitStatus);

    pid_t pid_ = -1;
    std::unique_ptr<TemporaryFolder> caught_; // holds the caught outputs, when any is caught
    std::filesystem::path standardOutput_;     // the caught file, or empty
    std::filesystem::path standardError_;      // the caught file, or empty
    std::optional<RunResult> ended_;
};

// Starts `command` in `setting` and waits for its end. Throws std::system_error when it cannot be
// started or waited for.
RunResult runToEnd(const Command& command, const ChildSetting& setting);

// This test process's own environment, for a child that is to run in it.
std::vector<std::string> thisEnvironment();

// A system program found in /usr/bin, /bin, /usr/sbin or /sbin, if one is there.
std::optional<std::filesystem::path> systemProgram(const std::string& name);

// Runs a system program in "/" with the system's PATH only. Never throws: a child that cannot be
// started is a result that did not succeed, the reason in its standard error.
RunResult runQuietly(const Command& command);

} // namespace TestSupport
