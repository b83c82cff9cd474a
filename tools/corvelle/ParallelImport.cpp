// A fixed pool of worker threads that take targets, largest first, from a shared cursor until none
// are left. Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "Import.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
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

// The order in which the imports start: most distinct index stores first, so that the longest
// imports never start last, and equal counts by their text, so that runs are reproducible. The
// workers count the distinct stores by removing the repeats, each taking targets from a cursor;
// the one that finishes the last target sorts, and then all of them start importing. Nothing
// waits for the other workers to be made: making a thread costs a fraction of a millisecond, and
// the first imports start while the last workers are still being made.
class ImportOrder {
public:
    explicit ImportOrder(IndexStoresByTarget& indexStoresByTarget) {
        targets_.reserve(indexStoresByTarget.size());
        for (auto& entry : indexStoresByTarget) targets_.push_back(&entry);
        isSorted_ = targets_.empty();
    }

    // Removes the repeats of the targets this worker takes, then waits until the order is made.
    void prepare() {
        for (std::size_t index; (index = repeatsCursor_.fetch_add(1)) < targets_.size();) {
            targets_[index]->second.removeDuplicates();
            if (repeatsRemoved_.fetch_add(1) + 1 == targets_.size()) sort();
        }
        std::unique_lock lock(mutex_);
        sorted_.wait(lock, [this] { return isSorted_; });
    }

    // The next target to import, in order; nothing once every target has been taken.
    IndexStoresByTarget::value_type* next() {
        const std::size_t index = importCursor_.fetch_add(1);
        return index < targets_.size() ? targets_[index] : nullptr;
    }

private:
    void sort() {
        std::sort(targets_.begin(), targets_.end(), [](const auto* left, const auto* right) {
            if (left->second.size() != right->second.size()) return left->second.size() > right->second.size();
            return left->first < right->first;
        });
        {
            const std::lock_guard lock(mutex_);
            isSorted_ = true;
        }
        sorted_.notify_all();
    }

    std::vector<IndexStoresByTarget::value_type*> targets_;
    std::atomic<std::size_t> repeatsCursor_{0};
    std::atomic<std::size_t> repeatsRemoved_{0};
    std::atomic<std::size_t> importCursor_{0};
    std::mutex mutex_;
    std::condition_variable sorted_;
    bool isSorted_ = false;
};

} // namespace

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration) {
    const std::size_t threads = std::min<std::size_t>(workerCount(), indexStoresByTarget.size());

    // A later run stops this one with SIGTERM, Xcode cancelling a build with SIGINT; while the
    // imports run, the watch handles them.
    RunningImports running;
    const TerminationWatch watch(running);

    ImportOrder order(indexStoresByTarget);
    FirstFailure firstFailure;
    auto work = [&] {
        order.prepare();
        while (auto* target = order.next()) {
            auto& [targetPathOverride, indexStores] = *target;
            try {
                import(indexStores, configuration,
                       targetPathOverride.empty() ? std::nullopt : std::optional(targetPathOverride), running);
            } catch (...) {
                firstFailure.record(std::current_exception());
            }
        }
    };

    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer workers still take every target
        }
    }
    if (workers.empty()) work();
    for (auto& worker : workers) worker.join();
    running.holdIfStopping();
    firstFailure.rethrowIfAny();
}

} // namespace Corvelle
