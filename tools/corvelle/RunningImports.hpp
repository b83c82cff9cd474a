// What a run that is stopped by a signal must clean up: the work in progress (the imports, and the
// guard's wait for an earlier run) and the tools. A stop passes its signal, and every later stop
// signal, to the tools, refuses new work, and SIGKILLs the tools that outlive the grace period;
// the termination watch ends the process once no work is left, leaving its pid file behind.
#pragma once

#include "NewestRun.hpp"
#include "SubProcess.hpp"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <sys/types.h>

namespace Corvelle {

class RunningImports {
public:
    // Work that a stop waits for, about to begin; false when the run is stopping and it must not.
    bool begin();
    void end();

    // From here on a tool starts only while `newestRun` finds this run the newest; a start that
    // finds a newer run stops this run instead (stopFromWithin).
    void startOnlyWhileNewest(std::unique_ptr<NewestRun> newestRun);

    // Starts a tool through `spawn` and registers it, so that a stop reaches it until `remove`,
    // which must come before the tool is reaped (no recycled process id is ever signalled). Returns
    // 0, having started nothing, once the run is stopping or a newer run exists. What `spawn`
    // throws is passed on; a tool whose registration fails is reaped before the failure is.
    pid_t start(const std::function<pid_t()>& spawn);
    void remove(pid_t tool);

    // Stops this run as a newer run's SIGTERM does: the signal is sent to this process, for the
    // termination watch, and no new work begins from now on. Only while a watch lives.
    void stopFromWithin();

    // Never returns once the run is stopping: the termination watch ends the process.
    void holdIfStopping();

    // The termination watch's side of a stop. The first stop signal and every later one reach the
    // tools; no new work begins.
    void stop(int signalNumber);
    // SIGKILL for every tool still registered, and for any registered from now on.
    void killTools();
    // Whether no work is in progress.
    bool idle();
    // Called, under this object's lock (so it must be quick and must not call back), when the last
    // work ends while the run is being stopped; empty: nothing is called.
    void notifyWhenIdle(std::function<void()> notify);

    // What a stop does last (the run's trace), on the termination watch's thread once no work is
    // left, just before the process ends by `signalNumber`; empty: nothing. Set it before a watch
    // lives; it must not throw.
    void whenStopped(std::function<void(int signalNumber)> lastStep);
    // The watch's call of it.
    void finishStop(int signalNumber) noexcept;

private:
    void add(pid_t tool);
    bool stopping() const noexcept { return stopSignal_ != 0 || stopRequested_; }

    std::mutex mutex_;
    std::condition_variable workEnded_;
    std::size_t work_ = 0;
    std::set<pid_t> tools_;
    int stopSignal_ = 0;
    bool stopRequested_ = false; // by stopFromWithin, before the watch has the signal
    bool killed_ = false;
    std::function<void()> notifyWhenIdle_;
    std::function<void(int)> whenStopped_;
    std::unique_ptr<NewestRun> newestRun_;
};

// Work that a stop waits for, counted from construction to destruction unless the run was
// stopping: an import, or the guard's wait for an earlier run.
class WorkInProgress {
public:
    explicit WorkInProgress(RunningImports& running) : running_(running), started_(running.begin()) {}
    ~WorkInProgress() {
        if (started_) running_.end();
    }
    WorkInProgress(const WorkInProgress&) = delete;
    WorkInProgress& operator=(const WorkInProgress&) = delete;

    explicit operator bool() const { return started_; }

private:
    RunningImports& running_;
    bool started_;
};

// A tool from its start through `running` to its reaping. Every path reaps it: a failed wait and
// the ordinary end alike; it is always removed from `running` before it is reaped.
class RunningTool {
public:
    // Starts the tool as RunningImports::start does; the object is false when none was started.
    RunningTool(RunningImports& running, const std::function<pid_t()>& spawn);
    ~RunningTool();
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

    explicit operator bool() const { return tool_ != 0; }

    // Waits until the started tool has ended, then removes and reaps it, and returns how it ended.
    ChildEnd wait();

private:
    RunningImports& running_;
    pid_t tool_;
    bool reaped_ = false;
};

} // namespace Corvelle
