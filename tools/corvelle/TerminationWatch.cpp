// The stop signals' handler, which writes the signal's number to a pipe (a write is all a handler
// may safely do), and the thread that reads the pipe and carries out the stop.
#include "TerminationWatch.hpp"

#include "Diagnostics.hpp"
#include "Errors.hpp"
#include "WriteAll.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <new>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Corvelle {
namespace {

// The signals that stop a run: SIGTERM from a later run, SIGINT from Xcode cancelling the build,
// SIGHUP and SIGQUIT from a terminal. Each is handled the same way.
constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// SIGTERM is taken over even when it was ignored on entry, since a later run waits until this one
// has gone. The others keep an ignored disposition: a run started under nohup, or as a background
// job of a shell, was meant to outlive a hangup or an interrupt.
bool takesOver(int signalNumber, const struct sigaction& onEntry) {
    return signalNumber == SIGTERM || onEntry.sa_handler != SIG_IGN;
}

// What else the pipe carries besides signal numbers (all below 64): the watch is finished, the
// last work has ended during a stop, and a question that the thread answers (holdIfStopped). A
// read that found nothing by its deadline is kTimedOut.
constexpr unsigned char kFinished = 0;
constexpr unsigned char kIdle = 0xff;
constexpr unsigned char kQuestion = 0xfe;
constexpr int kTimedOut = -1;

// How long the tools have after the first stop signal before they get SIGKILL: time to clean up,
// as Bazel and systemd give theirs, and a bound on how long a stopped run keeps a later one waiting.
constexpr std::chrono::seconds kStopGracePeriod{2};

// The write end of the living watch's pipe: a signal handler can reach nothing but a global.
std::atomic<int> watchPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

// Set by the handler before it writes to the pipe: a stop signal has reached the living watch.
std::atomic<bool> stopArrived{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : kStopSignals) sigaddset(&signals, signalNumber);
    return signals;
}

void check(int error, const char* what) {
    if (error != 0) throw ToolCommon::SystemError(what, error);
}

// A failure to undo a change to the process's signal handling leaves it in a state nobody
// expects; it cannot be reported to a caller, so it ends the process with its reason.
void checkOrEnd(int error, const char* what) noexcept {
    if (error != 0) check(error, what); // throwing from a noexcept function ends the process
}

[[noreturn]] void throwCannotHandle(int signalNumber) {
    const int error = errno;
    throw ToolCommon::SystemError("cannot handle signal " + std::to_string(signalNumber), error);
}

extern "C" void forwardStopSignal(int signalNumber) {
    const int savedErrno = errno;
    stopArrived.store(true);
    const auto byte = static_cast<unsigned char>(signalNumber);
    // The write end never blocks; a full pipe already holds a signal that ends the run.
    [[maybe_unused]] const ssize_t written = ::write(watchPipe.load(), &byte, 1);
    errno = savedErrno;
}

// Ends the process by `signalNumber` with its default action, as if it had never been caught.
[[noreturn]] void endBySignal(int signalNumber) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signalNumber);
    // Should the signal stay blocked, the process ends with the status a shell reports for it.
    if (::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr) == 0) ::raise(signalNumber);
    ::_exit(128 + signalNumber); // not reached otherwise: the default action ends the process
}

void setDescriptorFlag(int fd, int getCommand, int setCommand, int flag) {
    const int flags = ::fcntl(fd, getCommand);
    if (flags < 0 || ::fcntl(fd, setCommand, flags | flag) < 0) {
        const int error = errno;
        throw ToolCommon::SystemError("cannot set up the termination watch's pipe", error);
    }
}

// Starts the watch's thread; a failure to start it is worded here, not by the C++ library.
template <typename Body>
std::thread startWatchThread(Body body) {
    constexpr const char* kCannotStart = "cannot start the termination watch";
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        throw ToolCommon::SystemError(kCannotStart, error.code());
    } catch (const std::bad_alloc&) {
        throw ToolCommon::SystemError(kCannotStart, ENOMEM);
    }
}

// Reads one byte, retrying when a signal interrupts the read; kFinished at the end or on failure.
unsigned char readByte(int fd) noexcept {
    for (;;) {
        unsigned char byte = kFinished;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count == 1) return byte;
        if (count < 0 && errno == EINTR) continue;
        return kFinished;
    }
}

// The next byte, or kTimedOut once `deadline` has passed with nothing to read (no deadline: waits
// for as long as it takes).
int readByteBefore(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) noexcept {
    using namespace std::chrono;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = ceil<milliseconds>(*deadline - steady_clock::now());
            if (left.count() <= 0) return kTimedOut;
            timeout = static_cast<int>(left.count());
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, timeout);
        if (ready > 0) return readByte(fd);
        // A wait that cannot be had: the deadline counts as passed, so that the stop stays bounded.
        if (ready < 0 && errno != EINTR) return deadline ? kTimedOut : readByte(fd);
    }
}

bool isStopSignal(int event) {
    for (int signalNumber : kStopSignals) {
        if (event == signalNumber) return true;
    }
    return false;
}

// Never returns: the thread that calls it waits while the watch's thread ends the process.
[[noreturn]] void waitForTheEnd() {
    for (;;) ::pause();
}

// The watch's thread: answers questions until the first stop signal, says so in one "note: " line
// and stops `running` with it; passes every later one on; SIGKILLs the tools once the grace
// period is over; and when no work is left, which is at once when none was in progress, takes the
// stop's last step (the trace) and ends the process by the first signal. Returns only when told
// the watch is finished before any stop.
template <typename Answer>
void watchForStops(RunningImports& running, int fd, const Answer& answer) {
    unsigned char first = kFinished;
    while (!isStopSignal(first)) {
        first = readByte(fd);
        if (first == kFinished) return;
        if (first == kQuestion) answer();
    }
    // Said first, so that the build log tells why the phase ended whatever the tools write next.
    writeDiagnostic(stopNote(first));
    running.stop(first);
    std::optional<std::chrono::steady_clock::time_point> killAt = std::chrono::steady_clock::now() + kStopGracePeriod;
    while (!running.idle()) {
        const int event = readByteBefore(fd, killAt);
        if (event == kTimedOut) {
            running.killTools();
            killAt.reset();
        } else if (isStopSignal(event)) {
            running.stop(event);
        } // kIdle, kQuestion (never answered once stopping), or kFinished: look again
    }
    running.finishStop(first);
    endBySignal(first);
}

} // namespace

TerminationWatch::TerminationWatch(RunningImports& running) : running_(running) {
    int fds[2];
    if (::pipe(fds) != 0) {
        const int error = errno;
        throw ToolCommon::SystemError("cannot make a pipe", error);
    }
    readEnd_ = Platform::FileDescriptor(fds[0]);
    writeEnd_ = Platform::FileDescriptor(fds[1]);
    for (int fd : fds) setDescriptorFlag(fd, F_GETFD, F_SETFD, FD_CLOEXEC);
    setDescriptorFlag(writeEnd_.get(), F_GETFL, F_SETFL, O_NONBLOCK);

    int unclaimed = -1;
    if (!watchPipe.compare_exchange_strong(unclaimed, writeEnd_.get())) {
        throw std::logic_error("only one termination watch may live at a time");
    }
    stopArrived = false;
    const sigset_t signals = stopSignals();
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &signals, &previousMask_)) {
        watchPipe = -1;
        check(error, "cannot block the stop signals");
    }
    try {
        for (int signalNumber : kStopSignals) {
            struct sigaction previous {};
            if (::sigaction(signalNumber, nullptr, &previous) != 0) throwCannotHandle(signalNumber);
            previousActions_.push_back(previous);
            if (!takesOver(signalNumber, previous)) continue;
            struct sigaction action {};
            action.sa_handler = forwardStopSignal;
            action.sa_mask = signals;
            // No SA_RESTART: the watch's read returns early instead, which some runtimes need
            // before they run a handler they have deferred (ThreadSanitizer's does).
            action.sa_flags = 0;
            if (::sigaction(signalNumber, &action, nullptr) != 0) throwCannotHandle(signalNumber);
        }
        running_.notifyWhenIdle([fd = writeEnd_.get()] {
            // The write end never blocks; a full pipe already holds what wakes the watch.
            [[maybe_unused]] const ssize_t written = ::write(fd, &kIdle, 1);
        });
        // The thread starts with the stop signals open, so their handler runs on it.
        check(::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr), "cannot unblock the stop signals");
        try {
            thread_ = startWatchThread([&running, fd = readEnd_.get(), &answers = answers_] {
                watchForStops(running, fd, [&answers] {
                    {
                        const std::lock_guard lock(answers.mutex);
                        ++answers.count;
                    }
                    answers.answered.notify_all();
                });
            });
        } catch (...) {
            checkOrEnd(::pthread_sigmask(SIG_BLOCK, &signals, nullptr), "cannot block the stop signals");
            throw;
        }
        checkOrEnd(::pthread_sigmask(SIG_BLOCK, &signals, nullptr), "cannot block the stop signals");
    } catch (...) {
        restoreSignalHandling();
        throw;
    }
}

TerminationWatch::~TerminationWatch() {
    const char finished = static_cast<char>(kFinished);
    checkOrEnd(Platform::writeAll(writeEnd_.get(), {&finished, 1}), "cannot finish the termination watch");
    thread_.join();
    restoreSignalHandling();
}

bool TerminationWatch::stopPending() const noexcept {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (std::size_t i = 0; i < previousActions_.size(); ++i) {
        // An ignored signal is pending too while it is blocked here; it stays ignored all the same.
        if (takesOver(kStopSignals[i], previousActions_[i]) && sigismember(&pending, kStopSignals[i]) == 1) {
            return true;
        }
    }
    return false;
}

void TerminationWatch::holdIfStopped() {
    // Still pending: the watch's thread, the only one that takes stop signals, will take it.
    if (stopPending()) waitForTheEnd();
    // One that the watch's thread has taken has set the flag by the time the thread answers: its
    // handler runs to its end before the thread reads anything more.
    std::unique_lock lock(answers_.mutex);
    const std::size_t asked = answers_.count;
    if (::write(writeEnd_.get(), &kQuestion, 1) == 1) {
        answers_.answered.wait(lock, [&] { return answers_.count != asked; });
    } // a full pipe holds a stop signal already, which the flag says
    if (stopArrived.load()) waitForTheEnd();
}

void TerminationWatch::finishLateStop(const sigset_t& late) noexcept {
    // Still on its way: pending, blocked on this thread as on every thread left.
    sigset_t pending;
    if (::sigpending(&pending) != 0) sigemptyset(&pending);
    int ending = 0; // the lowest number, which is delivered first
    for (std::size_t i = 0; i < previousActions_.size(); ++i) {
        const int signalNumber = kStopSignals[i];
        const bool came = sigismember(&late, signalNumber) == 1 || sigismember(&pending, signalNumber) == 1;
        if (came && previousActions_[i].sa_handler == SIG_DFL && (ending == 0 || signalNumber < ending)) {
            ending = signalNumber;
        }
    }
    if (ending == 0) return;
    try {
        writeDiagnostic(stopNote(ending));
    } catch (...) {
        // no memory for the note: the signal still ends the process
    }
    running_.finishStop(ending);
}

void TerminationWatch::restoreSignalHandling() noexcept {
    running_.notifyWhenIdle(nullptr);
    // Stop signals that reached the handler after the thread had finished: made pending on this
    // thread, where they stay blocked until the mask it found is back.
    sigset_t late;
    sigemptyset(&late);
    setDescriptorFlag(readEnd_.get(), F_GETFL, F_SETFL, O_NONBLOCK);
    for (unsigned char byte; (byte = readByte(readEnd_.get())) != kFinished;) {
        if (isStopSignal(byte)) sigaddset(&late, byte);
    }
    finishLateStop(late);

    for (std::size_t i = 0; i < previousActions_.size(); ++i) {
        if (::sigaction(kStopSignals[i], &previousActions_[i], nullptr) != 0) {
            checkOrEnd(errno, "cannot restore a signal's handling");
        }
    }
    for (int signalNumber : kStopSignals) {
        if (sigismember(&late, signalNumber) == 1) {
            checkOrEnd(::pthread_kill(::pthread_self(), signalNumber), "cannot signal");
        }
    }
    watchPipe = -1;
    checkOrEnd(::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr), "cannot restore the signal mask");
}

} // namespace Corvelle
