// Waiting for a child to end, with or without reaping it: the one wait both programs use, which
// only an exit or a killing signal ends (Darwin also reports a child that has merely stopped).
#pragma once

#include <sys/types.h>

namespace Platform {

// Blocks until `child` has ended but leaves it unreaped, so that its process id cannot be given
// to another process yet: a caller may still signal it safely up to the reap. A child that stops
// and is continued meanwhile is waited through; a signal that interrupts the wait does not end
// it. Returns 0, or the error number of the wait that failed.
int waitUntilEnded(pid_t child) noexcept;

// How a reaped child ended, or the error number of the wait that failed (`status` is then 0).
struct Reaped {
    int status = 0;
    int error = 0;
    int signal = 0; // the signal that ended the child (then also its `status`); 0 when it exited
};

// Waits until `child` has ended, reaps it and returns its exit status, or the signal's number for
// a child a signal ended (and the same number as `signal`, to tell the two apart). A signal that
// interrupts the wait does not end it.
Reaped reap(pid_t child) noexcept;

} // namespace Platform
