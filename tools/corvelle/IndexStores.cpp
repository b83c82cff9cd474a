// One target's index store paths in one text, and the removal of repeated paths with a
// linear-probing table of their hashes that lives only for that one pass.
#include "IndexStores.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace Corvelle {

IndexStores::IndexStores(std::initializer_list<std::string_view> paths) {
    for (std::string_view path : paths) add(path);
}

std::string_view IndexStores::at(std::size_t index) const {
    const std::size_t start = starts_[index];
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : text_.size();
    return std::string_view(text_).substr(start, end - start);
}

void IndexStores::add(std::string_view path) {
    starts_.push_back(text_.size());
    text_.append(path);
    if (size() >= compactAt_) removeDuplicates();
}

void IndexStores::removeDuplicates() {
    struct Slot {
        std::size_t kept = 0; // index + 1 of a kept path; 0 for a free slot
        std::size_t hash = 0;
    };
    // At most half full, so that probes stay short.
    std::vector<Slot> slots(std::bit_ceil(2 * size() + 2));
    const std::size_t mask = slots.size() - 1;

    std::string text;
    text.reserve(text_.size());
    std::vector<std::size_t> starts;
    starts.reserve(starts_.size());
    for (std::size_t index = 0; index < size(); ++index) {
        const std::string_view path = at(index);
        const std::size_t hash = std::hash<std::string_view>{}(path);
        std::size_t i = hash & mask;
        for (; slots[i].kept != 0; i = (i + 1) & mask) {
            const std::size_t kept = slots[i].kept - 1;
            const std::size_t end = kept + 1 < starts.size() ? starts[kept + 1] : text.size();
            if (slots[i].hash == hash && std::string_view(text).substr(starts[kept], end - starts[kept]) == path) break;
        }
        if (slots[i].kept != 0) continue;
        starts.push_back(text.size());
        text.append(path);
        slots[i] = {starts.size(), hash};
    }
    text_ = std::move(text);
    starts_ = std::move(starts);
    compactAt_ = std::max(kFewestToCompact, 2 * size());
}

} // namespace Corvelle
