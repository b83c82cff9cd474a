// The watch that turns a stop signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) into an orderly stop of the
// run: a note says so, the tools get the signal and every later one, those still running after a
// grace period get SIGKILL, the work in progress ends, and the process ends by the first signal.
#pragma once

#include "FileDescriptor.hpp"
#include "RunningImports.hpp"

#include <csignal>
#include <thread>
#include <vector>

namespace Corvelle {

// While it lives, a stop signal is handled by a thread of its own: the signal's handler only
// writes the signal's number to a pipe, and the thread reads it, writes one line
// "note: index import stopped by SIGNAME" to standard error, stops `running` (the tools get the
// signal, every later one, and SIGKILL if they still run 2 seconds after the first) and, once no
// work is left, takes `running`'s last step of a stop and ends the process by the first signal. SIGTERM is handled even when it was
// ignored on entry, since a later run waits until this one has gone; the other stop signals stay
// ignored if they were (nohup, a background job); no other signal is touched. Make it before the
// guard's first step, or before the threads that run imports, and destroy it on the thread that
// made it: that thread's signal mask, which those threads inherit, blocks the stop signals
// meanwhile, so that only the watch's thread is ever interrupted by them. At its end the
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

private:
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
    std::thread thread_;
};

} // namespace Corvelle
