// What a run that is stopped by SIGTERM must clean up: the imports in progress and their tools.
// On the signal, tools get the same signal, the imports end (removing their response files), and
// the process then ends by that signal, leaving its pid file for the run that stopped it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>
#include <sys/types.h>
#include <thread>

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

    // Never returns once the run is being stopped: the signal's thread ends the process.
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

// While it lives, SIGTERM is taken by a thread of its own (no work happens in a signal handler),
// which stops `running` and then ends the process by the signal. Make it before the threads that
// run imports, which inherit the blocked signal; outside its life SIGTERM has its default action.
class TerminationWatch {
public:
    explicit TerminationWatch(RunningImports& running);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    std::atomic<bool> finished_{false};
    std::thread thread_;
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

} // namespace Corvelle
