// A fixed pool of worker threads that take targets, largest first, from the import order until
// none are left. Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "Import.hpp"
#include "ImportOrder.hpp"
#include "ProcessorCount.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"
#include "Workers.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>

namespace Corvelle {

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration) {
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
                       targetPathOverride.empty() ? std::nullopt : std::optional(targetPathOverride), running);
            } catch (...) {
                firstFailure.record(std::current_exception());
            }
        }
    };

    runOnWorkers(threads, work, firstFailure);
    running.holdIfStopping();
    firstFailure.rethrowIfAny();
}

} // namespace Corvelle
