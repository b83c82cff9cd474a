// A fixed pool of worker threads that take targets from a shared cursor until none are left.
// Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "Import.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Corvelle {

unsigned workerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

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

} // namespace

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration) {
    std::vector<IndexStoresByTarget::value_type*> targets;
    targets.reserve(indexStoresByTarget.size());
    for (auto& entry : indexStoresByTarget) targets.push_back(&entry);

    // A later run stops this one with SIGTERM, Xcode cancelling a build with SIGINT; while the
    // imports run, the watch handles them.
    RunningImports running;
    const TerminationWatch watch(running);

    std::atomic<std::size_t> cursor{0};
    FirstFailure firstFailure;
    auto work = [&] {
        for (std::size_t index; (index = cursor.fetch_add(1)) < targets.size();) {
            auto& [targetPathOverride, indexStores] = *targets[index];
            try {
                import(indexStores, configuration,
                       targetPathOverride.empty() ? std::nullopt : std::optional(targetPathOverride), running);
            } catch (...) {
                firstFailure.record(std::current_exception());
            }
        }
    };

    const std::size_t threads = std::min<std::size_t>(workerCount(), targets.size());
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer workers still take every target from the cursor
        }
    }
    if (workers.empty()) work();
    for (auto& worker : workers) worker.join();
    running.holdIfStopping();
    firstFailure.rethrowIfAny();
}

} // namespace Corvelle
