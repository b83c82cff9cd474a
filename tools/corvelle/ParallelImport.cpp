// A fixed pool of worker threads that take targets, largest first, from the import order until
// none are left. Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "Import.hpp"
#include "ImportOrder.hpp"
#include "ProcessorCount.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace Corvelle {
namespace {

// The first failure in the order the imports ended; later ones are dropped.
class FirstFailure {
public:
    void record(std::exception_ptr failure) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
    }
    void rethrowIfAny() const {
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Runs `work` on `count` threads (on this one where none can be made) and returns once every run
// has ended. Each thread makes the next before it works and joins it after: making a thread costs
// a tenth of a millisecond here, so the first ones work while the later ones are still being made.
void runOnWorkers(std::size_t count, const std::function<void()>& work) {
    struct Chain {
        static void run(std::size_t left, const std::function<void()>& work) {
            std::thread next;
            if (left > 1) {
                try {
                    next = std::thread(run, left - 1, std::cref(work));
                } catch (const std::system_error&) {
                    // fewer workers still take every target
                }
            }
            work();
            if (next.joinable()) next.join();
        }
    };
    std::thread first;
    try {
        first = std::thread(Chain::run, count, std::cref(work));
    } catch (const std::system_error&) {
        work();
        return;
    }
    first.join();
}

} // namespace

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration, RunTrace* trace) {
    const std::size_t threads = std::min<std::size_t>(Platform::processorCount(), indexStoresByTarget.size());

    // A later run stops this one with SIGTERM, Xcode cancelling a build with SIGINT; while the
    // imports run, the watch handles them.
    RunningImports running;
    const TerminationWatch watch(running);

    ImportOrder order(indexStoresByTarget);
    FirstFailure firstFailure;
    auto work = [&] {
        while (auto* target = order.next()) {
            auto& [targetPathOverride, indexStores] = *target;
            try {
                import(indexStores, configuration,
                       targetPathOverride.empty() ? std::nullopt : std::optional(targetPathOverride), running,
                       trace);
            } catch (...) {
                firstFailure.record(std::current_exception());
            }
        }
    };

    runOnWorkers(threads, work);
    running.holdIfStopping();
    firstFailure.rethrowIfAny();
}

} // namespace Corvelle
