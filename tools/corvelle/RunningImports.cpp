// The SIGTERM thread and the bookkeeping of imports and tools it needs. The signal is taken by
// sigwait in a thread of its own, so no work happens in a signal handler.
#include "RunningImports.hpp"

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace Corvelle {
namespace {

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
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

std::shared_ptr<RunningImports> RunningImports::stopOnTermination() {
    auto running = std::make_shared<RunningImports>();
    const sigset_t signals = terminationSignals();
    if (int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr)) {
        throw std::system_error(error, std::generic_category(), "cannot block SIGTERM");
    }
    // Detached, and owning its share: it waits for the signal for the life of the process.
    std::thread([running, signals] {
        int signalNumber = 0;
        while (sigwait(&signals, &signalNumber) != 0) {}
        running->stop(signalNumber);
        endBySignal(signalNumber);
    }).detach();
    return running;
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
