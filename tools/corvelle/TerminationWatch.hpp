// The watch that turns a stop signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT) into an orderly stop of the
// running imports: the tools get the same signal, the imports end, and the process ends by it.
#pragma once

#include "FileDescriptor.hpp"
#include "RunningImports.hpp"

#include <csignal>
#include <thread>
#include <vector>

namespace Corvelle {

// While it lives, a stop signal is handled by a thread of its own: the signal's handler only
// writes the signal's number to a pipe, and the thread reads it, stops `running` and ends the
// process by the signal. SIGTERM is handled even when it was ignored on entry, since a later run
// waits until this one has gone; the other stop signals stay ignored if they were (nohup, a
// background job); no other signal is touched. Make it before the
// threads that run imports, and destroy it on the thread that made it: that thread's signal
// mask, which those threads inherit, blocks the stop signals meanwhile, so that only the watch's
// thread is ever interrupted by them. At its end the dispositions and the mask it found are
// restored, and a stop signal that came too late for the watch is pending then, to be handled
// as they say. Only one watch may live at a time.
class TerminationWatch {
public:
    explicit TerminationWatch(RunningImports& running);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

private:
    // Undoes the constructor's changes to the signal dispositions, the mask and the pipe's claim.
    void restoreSignalHandling() noexcept;

    Platform::FileDescriptor readEnd_;
    Platform::FileDescriptor writeEnd_;
    sigset_t previousMask_{};
    std::vector<struct sigaction> previousActions_; // one per stop signal, as far as installed
    std::thread thread_;
};

} // namespace Corvelle
