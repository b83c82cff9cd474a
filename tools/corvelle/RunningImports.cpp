// The bookkeeping of imports and tools that a stop needs, and the thread that waits for SIGTERM
// with sigwait. SIGUSR2, sent to that thread alone, tells it that the imports are over.
#include "RunningImports.hpp"

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

namespace Corvelle {
namespace {

constexpr int kWakeSignal = SIGUSR2;

sigset_t watchedSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, kWakeSignal);
    return signals;
}

// Ends the process by `signalNumber` with its default action, as if it had never been caught.
[[noreturn]] void endBySignal(int signalNumber) {
    std::signal(signalNumber, SIG_DFL);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber); // not reached: the default action ends the process
}

} // namespace

TerminationWatch::TerminationWatch(RunningImports& running) {
    const sigset_t signals = watchedSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) {
        throw std::system_error(error, std::generic_category(), "cannot block SIGTERM");
    }
    try {
        thread_ = std::thread([this, &running, signals] {
            for (;;) {
                int signalNumber = 0;
                if (sigwait(&signals, &signalNumber) != 0) continue;
                if (signalNumber == kWakeSignal) {
                    if (finished_) return;
                    continue; // somebody else's SIGUSR2: nothing to do with us
                }
                running.stop(signalNumber);
                endBySignal(signalNumber);
            }
        });
    } catch (...) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        throw;
    }
}

TerminationWatch::~TerminationWatch() {
    finished_ = true;
    pthread_kill(thread_.native_handle(), kWakeSignal);
    thread_.join();
    // A SIGTERM that arrived meanwhile is pending, and takes its default action here.
    const sigset_t signals = watchedSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
}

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

void RunningImports::holdIfStopping() {
    std::unique_lock lock(mutex_);
    if (stopSignal_ == 0) return;
    // The signal's thread ends the process once the last import has ended; wait for that.
    for (;;) importsEnded_.wait(lock);
}

} // namespace Corvelle
