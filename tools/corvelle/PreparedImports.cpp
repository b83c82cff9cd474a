// Each target's response file is written exactly once; a worker that is handed a target whose
// file is being written waits for that writer rather than writing a second one.
#include "PreparedImports.hpp"

namespace Corvelle {

bool PreparedImports::prepareAhead(IndexStoresByTarget::value_type& target) noexcept {
    try {
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = slots_[&target];
            if (slot.claimed) return false;
            slot.claimed = true;
        }
        std::unique_ptr<PreparedImport> prepared;
        std::exception_ptr failure;
        try {
            prepared = std::make_unique<PreparedImport>(target.second, configuration_, running_);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            Slot& slot = slots_[&target];
            slot.prepared = std::move(prepared);
            slot.failure = failure;
            slot.done = true;
        }
        written_.notify_all();
        return true;
    } catch (...) {
        // Out of memory for the slot: the target's own worker writes the file when it takes it.
        return false;
    }
}

std::unique_ptr<PreparedImport> PreparedImports::take(IndexStoresByTarget::value_type& target) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[&target];
    if (!slot.claimed) {
        slot.claimed = true;
        lock.unlock();
        return std::make_unique<PreparedImport>(target.second, configuration_, running_);
    }
    written_.wait(lock, [&slot] { return slot.done; });
    if (slot.failure) std::rethrow_exception(slot.failure);
    return std::move(slot.prepared);
}

} // namespace Corvelle
