// A fixed pool of worker threads that take targets, largest first, from the import order until
// none are left. Each worker blocks while its tool runs, so at most one tool per core runs at a time.
#include "ParallelImport.hpp"

#include "FailedTools.hpp"
#include "Import.hpp"
#include "ImportOrder.hpp"
#include "OutOfMemory.hpp"
#include "ProcessorCount.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"
#include "Workers.hpp"
#include "WorkerResponseFile.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace Corvelle {
namespace {

// The words for a target in a message: its path override, or that it has none.
std::string describedTarget(const std::string& targetPathOverride) {
    if (targetPathOverride.empty()) return "the index stores without a target path override";
    return "the index stores of target \"" + targetPathOverride + "\"";
}

// One target's import; memory running out in it is reported naming the target.
void importTarget(IndexStoresByTarget::value_type& target, const RunConfiguration& configuration,
                  const ImportArguments& arguments, RunningImports& running, RunTrace* trace,
                  WorkerResponseFile& responseFiles, FailedTools& failedTools) {
    // Named, not bound: Clang 14 lets no lambda capture a structured binding.
    const std::string& targetPathOverride = target.first;
    IndexStores& indexStores = target.second;
    namingOutOfMemory(
        [&] {
            const auto override = targetPathOverride.empty() ? std::nullopt : std::optional(targetPathOverride);
            if (const auto end = import(indexStores, configuration, arguments, override, running, responseFiles, trace)) {
                failedTools.add(override, *end);
            }
        },
        [&] { return "importing " + describedTarget(targetPathOverride); });
}

} // namespace

void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration,
               RunningImports& running, TerminationWatch& watch, RunTrace* trace) {
    const std::size_t threads = std::min<std::size_t>(Platform::processorCount(), indexStoresByTarget.size());

    FirstFailure firstFailure;
    FailedTools failedTools;
    {
        ImportOrder order = namingOutOfMemory([&] { return ImportOrder(indexStoresByTarget); }, [&] {
            return "ordering the imports of " + std::to_string(indexStoresByTarget.size()) + " targets";
        });
        // What every target's tool run shares, made once.
        const ImportArguments arguments = namingOutOfMemory([&] { return ImportArguments(configuration); },
                                                            [] { return std::string("making the import tool's arguments"); });
        const auto work = [&] {
            // The worker's response file counts as work from here until it is removed, so that a
            // stop ends the process only once it is gone (a worker that starts in a stop imports
            // nothing, so it makes none).
            const WorkInProgress keepsAFile(running);
            WorkerResponseFile responseFiles;
            while (auto* target = order.next()) {
                try {
                    importTarget(*target, configuration, arguments, running, trace, responseFiles, failedTools);
                } catch (...) {
                    firstFailure.record(std::current_exception());
                }
            }
        };

        // By reference: a std::function holds a reference without memory of its own.
        runOnWorkers(threads, std::ref(work), firstFailure);
    }
    // Only once the watch has been asked is it sure that no stop signal came while the tools ran
    // (one that came ends the process instead): a tool that a group's SIGINT ended before the watch
    // had taken the signal is the stop's doing, not a failure to warn of.
    watch.holdIfStopped();
    failedTools.warn();
    firstFailure.rethrowIfAny();
}

} // namespace Corvelle
