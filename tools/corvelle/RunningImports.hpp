// What a run that is stopped by a signal must clean up: the imports in progress and their tools.
// A stop sends the tools the same signal and waits until the imports have ended (removing their
// response files); the termination watch then ends the process, leaving its pid file behind.
#pragma once

#include "SubProcess.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <sys/types.h>

namespace Corvelle {

class RunningImports {
public:
    // An import about to start; false when the run is being stopped and it must not start.
    bool begin();
    void end();

    // A started tool, signalled if the run is stopped before `remove`; `remove` must come before
    // the tool is reaped, so that no recycled process id is ever signalled.
    void add(pid_t tool);
    void remove(pid_t tool);

    // Whether a stop has begun: the tools' ends are its doing from then on, not theirs.
    bool isStopping();

    // Never returns once the run is being stopped: the termination watch ends the process.
    void holdIfStopping();

    // Signals the tools, refuses new imports, and waits until no import is left.
    void stop(int signalNumber);

private:
    std::mutex mutex_;
    std::condition_variable importsEnded_;
    std::size_t imports_ = 0;
    std::set<pid_t> tools_;
    int stopSignal_ = 0;
};

// Runs for one import: counted from construction to destruction, unless the run was stopping.
class ImportInProgress {
public:
    explicit ImportInProgress(RunningImports& running) : running_(running), started_(running.begin()) {}
    ~ImportInProgress() {
        if (started_) running_.end();
    }
    ImportInProgress(const ImportInProgress&) = delete;
    ImportInProgress& operator=(const ImportInProgress&) = delete;

    explicit operator bool() const { return started_; }

private:
    RunningImports& running_;
    bool started_;
};

// A started tool from its registration in `running` to its reaping. Every path reaps it: a failed
// registration, a failed wait and the ordinary end alike; it is always removed before it is reaped.
class RunningTool {
public:
    RunningTool(RunningImports& running, pid_t tool);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    // Waits until the tool has ended, then removes and reaps it, and returns how it ended.
    ChildEnd wait();

private:
    RunningImports& running_;
    pid_t tool_;
    bool reaped_ = false;
};

} // namespace Corvelle
