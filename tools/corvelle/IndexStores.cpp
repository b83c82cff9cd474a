// The compact set of one target's index store paths: one text, start offsets, and a linear-probing
// table of 32-bit hashes that is rebuilt from the stored hashes alone when it grows.
#include "IndexStores.hpp"

#include <functional>
#include <limits>
#include <stdexcept>

namespace Corvelle {
namespace {

std::uint32_t hashOf(std::string_view path) noexcept {
    const std::size_t hash = std::hash<std::string_view>{}(path);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

} // namespace

IndexStores::IndexStores(std::initializer_list<std::string_view> paths) {
    for (std::string_view path : paths) insert(path);
}

std::string_view IndexStores::at(std::size_t index) const {
    const std::size_t start = starts_[index];
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

// The slot holding `path`, or the free slot where it belongs.
std::size_t IndexStores::findSlot(std::string_view path, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.entry == 0) return i;
        if (slot.hash == hash && at(slot.entry - 1) == path) return i;
    }
}

void IndexStores::grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].entry != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

bool IndexStores::insert(std::string_view path) {
    if (2 * (size() + 1) > slots_.size()) grow();
    const std::uint32_t hash = hashOf(path);
    const std::size_t i = findSlot(path, hash);
    if (slots_[i].entry != 0) return false;
    if (size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::length_error("too many index stores");
    starts_.push_back(text_.size());
    text_.append(path);
    slots_[i] = {static_cast<std::uint32_t>(size()), hash};
    return true;
}

bool IndexStores::contains(std::string_view path) const {
    if (slots_.empty()) return false;
    return slots_[findSlot(path, hashOf(path))].entry != 0;
}

} // namespace Corvelle
