// Response files written ahead: while its tool runs, a worker writes the response file of the
// target that comes next, so that a worker that becomes free starts the next tool at once.
#pragma once

#include "Configuration.hpp"
#include "Filelists.hpp"
#include "Import.hpp"
#include "RunningImports.hpp"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace Corvelle {

// The prepared imports of one run, each written once, by whoever comes first: a worker ahead of
// time, or the worker that imports the target. Every prepared import must be taken before the
// run's stop can end: the workers take every target they are handed.
class PreparedImports {
public:
    PreparedImports(const RunConfiguration& configuration, RunningImports& running)
        : configuration_(configuration), running_(running) {}
    PreparedImports(const PreparedImports&) = delete;
    PreparedImports& operator=(const PreparedImports&) = delete;

    // Writes the target's response file unless it is written or being written already, and says
    // whether it did (a failure, kept for `take`, counts as done).
    bool prepareAhead(IndexStoresByTarget::value_type& target) noexcept;

    // The target's prepared import: the one written ahead (waiting while it is being written), or
    // one written now. Throws the failure to write it, wherever that happened.
    std::unique_ptr<PreparedImport> take(IndexStoresByTarget::value_type& target);

private:
    struct Slot {
        bool claimed = false; // being written, written, or taken
        bool done = false;    // written, or failed
        std::unique_ptr<PreparedImport> prepared;
        std::exception_ptr failure;
    };

    const RunConfiguration& configuration_;
    RunningImports& running_;
    std::mutex mutex_;
    std::condition_variable written_;
    std::unordered_map<const IndexStoresByTarget::value_type*, Slot> slots_;
};

} // namespace Corvelle
