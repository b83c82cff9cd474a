// The threads that walk the records folder together: as many as asked for where they can be
// made, fewer where they cannot (for whatever reason), down to the calling thread alone.
#pragma once

#include <cstddef>
#include <functional>
#include <thread>

namespace Corvelle {

// Makes one thread that runs `body`, which outlives it; whatever it throws means no thread.
using ThreadMaker = std::function<std::thread(const std::function<void()>& body)>;

// A std::thread that runs `body`.
std::thread makeThread(const std::function<void()>& body);

// Runs `body` on `count` threads, the calling thread being one of them, and returns once every
// run of it has ended: `make` is asked for `count - 1` threads, and the first one it cannot give
// (it throws std::system_error, std::bad_alloc or anything else) ends the asking. `body` reports
// its own failures and must not throw. Returns how many threads ran `body`.
std::size_t runOnThreads(std::size_t count, const std::function<void()>& body,
                         const ThreadMaker& make = makeThread) noexcept;

} // namespace Corvelle
