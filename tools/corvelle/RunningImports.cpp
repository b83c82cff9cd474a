// The bookkeeping of work and tools that a stop needs, under one lock, so that a tool is signalled
// only between its registration and its removal; and the newest-run check around each start.
#include "RunningImports.hpp"

#include "SubProcess.hpp"

#include <csignal>
#include <unistd.h>

namespace Corvelle {
namespace {

// The newest-run check held around a tool's start, given up on every path.
class NewestWhileStarting {
public:
    explicit NewestWhileStarting(NewestRun* newestRun) : newestRun_(newestRun), entered_(!newestRun || newestRun->enter()) {}
    ~NewestWhileStarting() {
        if (newestRun_ && entered_) newestRun_->leave();
    }
    NewestWhileStarting(const NewestWhileStarting&) = delete;
    NewestWhileStarting& operator=(const NewestWhileStarting&) = delete;

    explicit operator bool() const { return entered_; }

private:
    NewestRun* newestRun_;
    bool entered_;
};

} // namespace

bool RunningImports::begin() {
    const std::lock_guard lock(mutex_);
    if (stopping()) return false;
    ++work_;
    return true;
}

void RunningImports::end() {
    const std::lock_guard lock(mutex_);
    if (--work_ != 0) return;
    workEnded_.notify_all();
    if (stopSignal_ != 0 && notifyWhenIdle_) notifyWhenIdle_();
}

void RunningImports::startOnlyWhileNewest(std::unique_ptr<NewestRun> newestRun) {
    const std::lock_guard lock(mutex_);
    newestRun_ = std::move(newestRun);
}

pid_t RunningImports::start(const std::function<pid_t()>& spawn) {
    NewestRun* newestRun = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (stopping()) return 0;
        newestRun = newestRun_.get();
    }
    pid_t tool = 0;
    {
        // No newer run can put its record in place while this is held, so none exists when the
        // tool starts.
        const NewestWhileStarting newest(newestRun);
        if (!newest) {
            stopFromWithin();
            return 0;
        }
        tool = spawn();
    }
    try {
        add(tool);
    } catch (...) {
        try {
            waitForSubProcess(tool);
        } catch (...) {
            // The registration's failure is the one to report.
        }
        throw;
    }
    return tool;
}

void RunningImports::add(pid_t tool) {
    const std::lock_guard lock(mutex_);
    tools_.insert(tool);
    if (killed_) {
        ::kill(tool, SIGKILL);
    } else if (stopSignal_ != 0) {
        ::kill(tool, stopSignal_);
    }
}

void RunningImports::remove(pid_t tool) {
    const std::lock_guard lock(mutex_);
    tools_.erase(tool);
}

void RunningImports::stopFromWithin() {
    const std::lock_guard lock(mutex_);
    if (stopping()) return;
    stopRequested_ = true;
    ::kill(::getpid(), SIGTERM);
}

void RunningImports::stop(int signalNumber) {
    const std::lock_guard lock(mutex_);
    if (stopSignal_ == 0) stopSignal_ = signalNumber;
    for (pid_t tool : tools_) ::kill(tool, signalNumber);
}

void RunningImports::killTools() {
    const std::lock_guard lock(mutex_);
    killed_ = true;
    for (pid_t tool : tools_) ::kill(tool, SIGKILL);
}

bool RunningImports::idle() {
    const std::lock_guard lock(mutex_);
    return work_ == 0;
}

void RunningImports::notifyWhenIdle(std::function<void()> notify) {
    const std::lock_guard lock(mutex_);
    notifyWhenIdle_ = std::move(notify);
}

void RunningImports::whenStopped(std::function<void(int signalNumber)> lastStep) {
    const std::lock_guard lock(mutex_);
    whenStopped_ = std::move(lastStep);
}

void RunningImports::finishStop(int signalNumber) noexcept {
    std::function<void(int)> lastStep;
    try {
        const std::lock_guard lock(mutex_);
        lastStep = whenStopped_;
    } catch (...) {
        return; // no memory for the copy: the process ends without its last step
    }
    if (lastStep) lastStep(signalNumber);
}

void RunningImports::holdIfStopping() {
    std::unique_lock lock(mutex_);
    if (!stopping()) return;
    // The termination watch ends the process once the last work has ended; wait for that.
    for (;;) workEnded_.wait(lock);
}

RunningTool::RunningTool(RunningImports& running, const std::function<pid_t()>& spawn)
    : running_(running), tool_(running.start(spawn)) {}

RunningTool::~RunningTool() {
    if (tool_ == 0 || reaped_) return;
    running_.remove(tool_);
    try {
        waitForSubProcess(tool_);
    } catch (...) {
        // Already on a failure's path, which is the one to report.
    }
}

ChildEnd RunningTool::wait() {
    waitUntilEnded(tool_);
    running_.remove(tool_);
    reaped_ = true; // from here on the process id is the wait's, whatever it reports
    return reapSubProcess(tool_);
}

} // namespace Corvelle
