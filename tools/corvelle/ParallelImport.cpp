// A fixed pool of worker threads that take targets, largest first, from a shared cursor until none
// are left. Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "Import.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace Corvelle {

unsigned workerCount() {
#if defined(__linux__)
    // The cores this process may run on: fewer than the machine's under taskset or in a container.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(1u, static_cast<unsigned>(CPU_COUNT(&allowed)));
    }
#endif
    // macOS has no affinity that limits a process's cores; every core counts.
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Runs `work` on up to `threads` threads (at least the calling one when none can be made) and
// returns when all have returned; `work` takes its items from a shared cursor.
template <typename Work>
void runOnWorkers(std::size_t threads, Work& work) {
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers.emplace_back(std::ref(work));
        } catch (const std::system_error&) {
            break; // fewer workers still take every item from the cursor
        }
    }
    if (workers.empty()) work();
    for (auto& worker : workers) worker.join();
}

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

namespace {

// The targets in the order their imports start: most distinct index stores first, so that the
// longest imports never start last, and equal counts by their text, so that runs are reproducible.
std::vector<IndexStoresByTarget::value_type*> largestFirst(IndexStoresByTarget& indexStoresByTarget,
                                                           std::size_t threads) {
    std::vector<IndexStoresByTarget::value_type*> targets;
    targets.reserve(indexStoresByTarget.size());
    for (auto& entry : indexStoresByTarget) targets.push_back(&entry);

    // The distinct stores are counted by removing the repeats, in parallel, before any import.
    std::atomic<std::size_t> cursor{0};
    auto removeRepeats = [&] {
        for (std::size_t index; (index = cursor.fetch_add(1)) < targets.size();) {
            targets[index]->second.removeDuplicates();
        }
    };
    runOnWorkers(threads, removeRepeats);

    std::sort(targets.begin(), targets.end(), [](const auto* left, const auto* right) {
        if (left->second.size() != right->second.size()) return left->second.size() > right->second.size();
        return left->first < right->first;
    });
    return targets;
}

} // namespace

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration) {
    const std::size_t threads = std::min<std::size_t>(workerCount(), indexStoresByTarget.size());

    // A later run stops this one with SIGTERM; while the imports run, the watch handles it.
    RunningImports running;
    const TerminationWatch watch(running);

    const auto targets = largestFirst(indexStoresByTarget, threads);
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
    runOnWorkers(threads, work);
    running.holdIfStopping();
    firstFailure.rethrowIfAny();
}

} // namespace Corvelle
