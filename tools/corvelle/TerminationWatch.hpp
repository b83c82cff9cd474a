// The watch that turns a stop signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) into an orderly stop of the
// run: a note says so, the tools get the signal and every later one, those still running after a
// grace period get SIGKILL, the work in progress ends, and the process ends by the first signal.
#pragma once

#include "FileDescriptor.hpp"
#include "RunningImports.hpp"

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace Corvelle {

// While it lives, a stop signal is handled by a thread of its own: the signal's handler only
// writes the signal's number to a pipe, and the thread reads it, writes one line
// "note: index import stopped by SIGNAME" to standard error, stops `running` (the tools get the
// signal, every later one, and SIGKILL if they still run 2 seconds after the first) and, once no
// work is left, takes `running`'s last step of a stop and ends the process by the first signal.
// With no work in progress (the filelists' read, the build settings, the repair) that is at once:
// the other threads go on until the process ends. SIGTERM is handled even when it was ignored on
// entry, since a later run waits until this one has gone; the other stop signals stay ignored if
// they were (nohup, a background job); no other signal is touched. The driver makes one before
// the guard's first step and keeps it until the repair has ended; destroy it on the thread that
// made it: that thread's signal mask, which every thread it starts meanwhile inherits, blocks the
// stop signals, so that only the watch's thread is ever interrupted by them. At its end the
// dispositions and the mask it found are restored, and a stop signal that came too late for the
// watch is pending then, to be handled as they say (when that ends the process, its note and the
// stop's last step come first). Only one watch may live at a time. Throws
// ToolCommon::SystemError when it cannot be set up; a thread that cannot be made is
// "cannot start the termination watch: REASON".
class TerminationWatch {
public:
    explicit TerminationWatch(RunningImports& running);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    // Returns only when no stop signal taken over has reached the process so far; otherwise it
    // never returns, and the watch's thread ends the process. For the thread that made the watch,
    // once the work a stop would wait for is over: what it does next (warn of failed tools, go on
    // to the repair) must not be done for a run that a signal stopped.
    void holdIfStopped();

private:
    // The round trip that holdIfStopped makes through the watch's thread.
    struct Answers {
        std::mutex mutex;
        std::condition_variable answered;
        std::size_t count = 0;
    };

    // Whether a stop signal that the watch took over is pending, on its way to the watch's thread.
    bool stopPending() const noexcept;

    // Undoes the constructor's changes to the signal dispositions, the mask, the pipe's claim and
    // `running`'s notification.
    void restoreSignalHandling() noexcept;

    // A stop signal that came too late for the watch's thread (`late`), or is still pending, ends
    // the process with its default action once the mask is back: it still gets its note and the
    // stop's last step first, as on the thread. Nothing for a signal that will be ignored.
    void finishLateStop(const sigset_t& late) noexcept;

    RunningImports& running_;
    Platform::FileDescriptor readEnd_;
    Platform::FileDescriptor writeEnd_;
    sigset_t previousMask_{};
    std::vector<struct sigaction> previousActions_; // one per stop signal, as far as installed
    Answers answers_;
    std::thread thread_;
};

} // namespace Corvelle
