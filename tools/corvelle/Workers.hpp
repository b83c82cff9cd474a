// The threads of the driver's parallel work: a body run on up to N threads at once, the caller's
// among them. A thread that cannot be made, for any reason, means fewer of them, and no failure
// ever leaves a thread's body (where it would end the process): it is recorded for the caller.
#pragma once

#include "FirstFailure.hpp"

#include <cstddef>
#include <functional>
#include <thread>

namespace Corvelle {

// Makes a thread that runs `body`: std::thread's own way, which may throw std::system_error (no
// process slot, no memory for a stack) or std::bad_alloc (no memory for the thread's state).
std::thread startThread(std::function<void()> body);

using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// Runs `work` on up to `count` threads at once, the calling thread being one of them, and returns
// once every run has ended. Each thread makes the next before it works and joins it after: making
// a thread costs a tenth of a millisecond, so the first ones work while the later ones are being
// made. A thread that `start` cannot make, whatever it throws, ends the chain there, and `work`
// runs on fewer threads (on the calling thread alone when none can be made); so `work` must do
// everything there is to do on any number of threads, as taking items from a shared list does.
// Whatever escapes a run of `work` is recorded in `failures`.
void runOnWorkers(std::size_t count, const std::function<void()>& work, FirstFailure& failures,
                  const ThreadStarter& start = startThread);

} // namespace Corvelle
