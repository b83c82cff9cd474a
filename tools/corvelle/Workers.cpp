// The chain of worker threads: each makes the next, runs the work, and joins the one it made; a
// thread that cannot be made ends the chain, and a failure of the work is caught where it happens.
#include "Workers.hpp"

#include <exception>
#include <utility>

namespace Corvelle {
namespace {

// Runs `work` here and on `left - 1` more threads, as far as they can be made.
void runChain(std::size_t left, const std::function<void()>& work, FirstFailure& failures,
              const ThreadStarter& start) {
    std::thread next;
    if (left > 1) {
        try {
            next = start([left, &work, &failures, &start] { runChain(left - 1, work, failures, start); });
        } catch (...) {
            // Fewer workers still do all the work.
        }
    }
    try {
        work();
    } catch (...) {
        failures.record(std::current_exception());
    }
    if (next.joinable()) next.join();
}

} // namespace

std::thread startThread(std::function<void()> body) { return std::thread(std::move(body)); }

void runOnWorkers(std::size_t count, const std::function<void()>& work, FirstFailure& failures,
                  const ThreadStarter& start) {
    if (count > 0) runChain(count, work, failures, start);
}

} // namespace Corvelle
