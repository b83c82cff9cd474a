// Largest first by distinct index stores: the targets are counted lazily, most listed paths first,
// since a target's listed paths bound its distinct ones from above.
#include "ImportOrder.hpp"

#include <algorithm>

namespace Corvelle {
namespace {

// True when a target of `paths` paths named `target` starts before one of `otherPaths` named `other`.
bool startsBefore(std::size_t paths, const std::string& target, std::size_t otherPaths, const std::string& other) {
    if (paths != otherPaths) return paths > otherPaths;
    return target < other;
}

// The heap's order: the target that starts first is on top.
bool startsAfter(const IndexStoresByTarget::value_type* left, const IndexStoresByTarget::value_type* right) {
    return startsBefore(right->second.size(), right->first, left->second.size(), left->first);
}

} // namespace

ImportOrder::ImportOrder(IndexStoresByTarget& indexStoresByTarget) : counted_(indexStoresByTarget.size(), false) {
    byPaths_.reserve(indexStoresByTarget.size());
    for (auto& entry : indexStoresByTarget) byPaths_.push_back({&entry, entry.second.size()});
    std::sort(byPaths_.begin(), byPaths_.end(), [](const Counted& left, const Counted& right) {
        return startsBefore(left.paths, left.target->first, right.paths, right.target->first);
    });
    ready_.reserve(byPaths_.size());
}

// The best counted target is known to be next when no target still uncounted could come before
// it: the first uncounted entry bounds every uncounted one from above.
bool ImportOrder::canHandOutBest() const {
    if (ready_.empty()) return false;
    if (uncounted_ == byPaths_.size()) return true;
    const Target* best = ready_.front();
    const Counted& bound = byPaths_[uncounted_];
    return startsBefore(best->second.size(), best->first, bound.paths, bound.target->first);
}

void ImportOrder::markCounted(std::size_t index) {
    counted_[index] = true;
    ready_.push_back(byPaths_[index].target);
    std::push_heap(ready_.begin(), ready_.end(), startsAfter);
    while (uncounted_ < byPaths_.size() && counted_[uncounted_]) ++uncounted_;
}

IndexStoresByTarget::value_type* ImportOrder::next() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (canHandOutBest()) {
            std::pop_heap(ready_.begin(), ready_.end(), startsAfter);
            Target* best = ready_.back();
            ready_.pop_back();
            return best;
        }
        if (unclaimed_ < byPaths_.size()) {
            const std::size_t index = unclaimed_++;
            lock.unlock();
            try {
                byPaths_[index].target->second.removeDuplicates();
            } catch (...) {
                // Counted with its repeats, then; its import removes them again and reports the failure.
            }
            lock.lock();
            markCounted(index);
            changed_.notify_all();
            continue;
        }
        if (ready_.empty()) return nullptr; // everything handed out (none is being counted)
        changed_.wait(lock);
    }
}

} // namespace Corvelle
