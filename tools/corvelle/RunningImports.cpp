// The bookkeeping of imports and tools that a stop needs, under one lock, so that a tool is
// signalled only between its registration and its removal.
#include "RunningImports.hpp"

#include "SubProcess.hpp"

#include <csignal>

namespace Corvelle {

bool RunningImports::begin() {
    const std::lock_guard lock(mutex_);
    if (stopSignal_ != 0) return false;
    ++imports_;
    return true;
}

void RunningImports::end() {
    const std::lock_guard lock(mutex_);
    if (--imports_ == 0) importsEnded_.notify_all();
}

void RunningImports::add(pid_t tool) {
    const std::lock_guard lock(mutex_);
    tools_.insert(tool);
    if (stopSignal_ != 0) ::kill(tool, stopSignal_);
}

void RunningImports::remove(pid_t tool) {
    const std::lock_guard lock(mutex_);
    tools_.erase(tool);
}

void RunningImports::stop(int signalNumber) {
    std::unique_lock lock(mutex_);
    stopSignal_ = signalNumber;
    for (pid_t tool : tools_) ::kill(tool, signalNumber);
    importsEnded_.wait(lock, [this] { return imports_ == 0; });
}

bool RunningImports::isStopping() {
    const std::lock_guard lock(mutex_);
    return stopSignal_ != 0;
}

void RunningImports::holdIfStopping() {
    std::unique_lock lock(mutex_);
    if (stopSignal_ == 0) return;
    // The termination watch ends the process once the last import has ended; wait for that.
    for (;;) importsEnded_.wait(lock);
}

RunningTool::RunningTool(RunningImports& running, pid_t tool) : running_(running), tool_(tool) {
    try {
        running_.add(tool_);
    } catch (...) {
        try {
            waitForSubProcess(tool_);
        } catch (...) {
            // The registration's failure is the one to report.
        }
        throw;
    }
}

RunningTool::~RunningTool() {
    if (reaped_) return;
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
