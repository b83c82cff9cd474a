// A fixed pool of worker threads that take targets, largest first, from the import order until
// none are left. Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "Import.hpp"
#include "ImportOrder.hpp"
#include "PreparedImports.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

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

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration) {
    const std::size_t threads = std::min<std::size_t>(workerCount(), indexStoresByTarget.size());

    // A later run stops this one with SIGTERM, Xcode cancelling a build with SIGINT; while the
    // imports run, the watch handles them.
    RunningImports running;
    const TerminationWatch watch(running);

    ImportOrder order(indexStoresByTarget);
    PreparedImports prepared(configuration, running);
    FirstFailure firstFailure;
    auto work = [&] {
        // The import before, removed with its response file once the next tool runs: between a
        // tool's end and the next tool's start a worker does as little as it can.
        std::unique_ptr<PreparedImport> finished;
        // While a tool runs, its worker also writes the response file of the first target among
        // the next few whose file nobody has written yet: one file per tool started, up to one
        // per worker ahead, so that a worker rarely waits for another's write.
        const auto whileToolRuns = [&] {
            finished.reset();
            for (std::size_t place = 0; place < threads; ++place) {
                auto* upcoming = order.upcoming(place);
                if (upcoming == nullptr || prepared.prepareAhead(*upcoming)) break;
            }
        };
        while (auto* target = order.next()) {
            const std::string& targetPathOverride = target->first;
            try {
                auto import = prepared.take(*target);
                import->run(configuration,
                            targetPathOverride.empty() ? std::nullopt : std::optional(targetPathOverride),
                            whileToolRuns);
                finished = std::move(import);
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
