// The order in which the imports start: most distinct index stores first, so that the longest
// imports never start last, and equal counts by the target's text, so that runs repeat.
#pragma once

#include "Filelists.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace Corvelle {

// Hands out the targets of a map in that order to workers that ask at once. A target's distinct
// count is only known once its repeats are removed, which the asking workers do on their way,
// most paths first; a target is handed out as soon as no target still being counted could come
// before it, so the first import starts when the largest target has been counted, not all of them.
class ImportOrder {
public:
    explicit ImportOrder(IndexStoresByTarget& indexStoresByTarget);
    ImportOrder(const ImportOrder&) = delete;
    ImportOrder& operator=(const ImportOrder&) = delete;

    // The next target in order, its repeats removed; nothing once every target has been handed out.
    IndexStoresByTarget::value_type* next();

private:
    using Target = IndexStoresByTarget::value_type;
    struct Counted {
        Target* target;
        std::size_t paths; // before its repeats are removed: at least its distinct count
    };

    bool canHandOutBest() const;
    void markCounted(std::size_t index);

    std::vector<Counted> byPaths_; // every target, most paths first, equal counts by text
    std::vector<bool> counted_;    // per entry of byPaths_: its repeats are removed
    std::size_t unclaimed_ = 0;    // entries from here on are not yet being counted
    std::size_t uncounted_ = 0;    // the first entry not yet counted
    std::vector<Target*> ready_;   // counted and not yet handed out: a heap, the first in order on top
    std::mutex mutex_;
    std::condition_variable changed_;
};

} // namespace Corvelle
