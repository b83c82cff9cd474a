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

// The order of the ready targets: the target that starts first is at the back.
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

// A counted target's place in line is known when no target still uncounted could come before it:
// the first uncounted entry bounds every uncounted one from above.
bool ImportOrder::isKnown(std::size_t place) const {
    if (place >= ready_.size()) return false;
    if (uncounted_ == byPaths_.size()) return true;
    const Target* target = ready_[ready_.size() - 1 - place];
    const Counted& bound = byPaths_[uncounted_];
    return startsBefore(target->second.size(), target->first, bound.paths, bound.target->first);
}

void ImportOrder::markCounted(std::size_t index) {
    counted_[index] = true;
    Target* target = byPaths_[index].target;
    ready_.insert(std::upper_bound(ready_.begin(), ready_.end(), target, startsAfter), target);
    while (uncounted_ < byPaths_.size() && counted_[uncounted_]) ++uncounted_;
}

// Counts the next unclaimed target, with `lock` released meanwhile; false when none is left.
bool ImportOrder::countOne(std::unique_lock<std::mutex>& lock) {
    if (unclaimed_ == byPaths_.size()) return false;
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
    return true;
}

IndexStoresByTarget::value_type* ImportOrder::upcoming(std::size_t place) {
    std::unique_lock lock(mutex_);
    while (!isKnown(place)) {
        if (!countOne(lock)) return nullptr; // the rest is being counted by others, or handed out
    }
    return ready_[ready_.size() - 1 - place];
}

IndexStoresByTarget::value_type* ImportOrder::next() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (isKnown(0)) {
            Target* best = ready_.back();
            ready_.pop_back();
            return best;
        }
        if (countOne(lock)) continue;
        if (ready_.empty()) return nullptr; // everything handed out (none is being counted)
        changed_.wait(lock);
    }
}

} // namespace Corvelle
