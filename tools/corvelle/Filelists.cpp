// Groups the index stores of a filelist by target path override, line pair by line pair.
// Lines are used as exact text: nothing is trimmed, normalised or interpreted as a path.
#include "Filelists.hpp"

#include <cstring>
#include <string_view>
#include <vector>

namespace Corvelle {
namespace {

// The map's entry for each target path override, found by hashing the text once per pair into a
// small open table of the targets seen in this filelist (a filelist names far fewer targets than
// stores), and not at all when a pair names the same target as the pair before it.
class TargetEntries {
public:
    explicit TargetEntries(IndexStoresByTarget& map) : map_(map), slots_(16) {}

    IndexStores& operator[](std::string_view target) {
        if (last_ != nullptr && last_->first == target) return last_->second;
        const std::size_t hash = hashText(target);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].entry != nullptr) {
            if (slots_[i].hash == hash && slots_[i].entry->first == target) {
                last_ = slots_[i].entry;
                return last_->second;
            }
            i = (i + 1) & mask;
        }
        // First time in this filelist: the map's own lookup, which may create the entry.
        last_ = &*map_.try_emplace(std::string(target)).first;
        slots_[i] = {hash, last_};
        if (2 * ++used_ > slots_.size()) grow();
        return last_->second;
    }

private:
    struct Slot {
        std::size_t hash = 0;
        IndexStoresByTarget::value_type* entry = nullptr;
    };

    void grow() {
        std::vector<Slot> slots(2 * slots_.size());
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : slots_) {
            if (slot.entry == nullptr) continue;
            std::size_t i = slot.hash & mask;
            while (slots[i].entry != nullptr) i = (i + 1) & mask;
            slots[i] = slot;
        }
        slots_ = std::move(slots);
    }

    IndexStoresByTarget& map_;
    std::vector<Slot> slots_; // a power of two, at most half full
    std::size_t used_ = 0;
    IndexStoresByTarget::value_type* last_ = nullptr;
};

} // namespace

FilelistFault addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map) {
    TargetEntries entries(map);
    std::string indexStore; // the first line of a pair, kept while the second one is read
    for (std::size_t line = 2;; line += 2) {
        const auto first = lines.nextView();
        if (!first) return {};
        indexStore.assign(*first);
        const auto targetPathOverride = lines.nextView();
        if (!targetPathOverride) return {FilelistFault::Kind::unpaired, line};
        if (std::memchr(targetPathOverride->data(), '\0', targetPathOverride->size()) != nullptr) {
            return {FilelistFault::Kind::nulInOverride, line};
        }
        entries[*targetPathOverride].add(indexStore);
    }
}

} // namespace Corvelle
