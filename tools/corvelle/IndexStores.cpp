// One target's index store paths, as views into mapped filelists or in blocks of text, and the
// removal of repeated paths with a linear-probing table of their hashes that lives only for that one pass.
#include "IndexStores.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace Corvelle {

std::size_t hashText(std::string_view text) noexcept {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    constexpr std::uint64_t kOtherMultiplier = 0xC2B2AE3D27D4EB4FULL;
    // Two words a step, each into a hash of its own, so that the multiplications of the two
    // chains overlap; they are mixed together at the end.
    std::uint64_t hash = text.size() * kMultiplier;
    std::uint64_t other = ~hash;
    std::size_t i = 0;
    for (; text.size() - i >= 16; i += 16) {
        std::uint64_t word, otherWord;
        std::memcpy(&word, text.data() + i, sizeof word);
        std::memcpy(&otherWord, text.data() + i + 8, sizeof otherWord);
        hash = (std::rotl(hash, 23) ^ word) * kMultiplier;
        other = (std::rotl(other, 23) ^ otherWord) * kOtherMultiplier;
    }
    if (text.size() - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        hash = (std::rotl(hash, 23) ^ word) * kMultiplier;
        i += 8;
    }
    if (i < text.size()) {
        // The last eight bytes, some of them hashed already, where the text has eight: one load
        // rather than a copy of a few bytes (the length is in the hash, so texts still differ).
        std::uint64_t word = 0;
        if (text.size() >= 8) {
            std::memcpy(&word, text.data() + text.size() - 8, sizeof word);
        } else {
            std::memcpy(&word, text.data(), text.size());
        }
        other = (std::rotl(other, 23) ^ word) * kOtherMultiplier;
    }
    hash = (std::rotl(hash, 31) ^ other) * kMultiplier;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

IndexStores::IndexStores(std::initializer_list<std::string_view> paths) {
    for (std::string_view path : paths) add(path);
}

std::uint32_t IndexStores::hashOf(std::string_view path) {
    if (path.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("index store path of " + std::to_string(path.size()) + " bytes");
    }
    return static_cast<std::uint32_t>(hashText(path));
}

IndexStores::Path IndexStores::store(std::string_view path, std::uint32_t hash) {
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < path.size()) {
        // Blocks double up to a limit, so that a target of one store stays small.
        const std::size_t previous = blocks_.empty() ? kFirstBlockSize / 2 : blocks_.back().capacity;
        const std::size_t capacity = std::max(path.size(), std::min(kLargestBlockSize, 2 * previous));
        blocks_.push_back({std::unique_ptr<char[]>(new char[capacity]), capacity, 0});
    }
    Block& block = blocks_.back();
    char* start = block.text.get() + block.used;
    std::copy(path.begin(), path.end(), start);
    block.used += path.size();
    return {start, static_cast<std::uint32_t>(path.size()), hash};
}

void IndexStores::add(std::string_view path) { add(path, std::nullopt, nullptr); }

void IndexStores::add(std::string_view path, std::optional<std::string_view> inMapping,
                      const std::shared_ptr<const ToolCommon::MappedBytes>& mapping) {
    const std::uint32_t hash = hashOf(path);
    if (!inMapping || mapping == nullptr || !checkedForRepeats_ || foundRepeats_) {
        paths_.push_back(store(path, hash));
    } else {
        keepMapping(mapping);
        paths_.push_back({inMapping->data(), static_cast<std::uint32_t>(inMapping->size()), hash});
    }
    repeatsRemoved_ = false;
    if (!checkedForRepeats_ && size() >= kFirstRepeatsCheck) {
        removeDuplicates();
        checkedForRepeats_ = true;
    } else if (size() >= compactAt_) {
        removeDuplicates();
    }
}

void IndexStores::keepMapping(const std::shared_ptr<const ToolCommon::MappedBytes>& mapping) {
    // Nearly always the last one kept: a list's paths come from one filelist after another.
    if (!mappings_.empty() && mappings_.back() == mapping) return;
    if (std::find(mappings_.begin(), mappings_.end(), mapping) == mappings_.end()) mappings_.push_back(mapping);
}

void IndexStores::checkIntact() const {
    for (const auto& mapped : mappings_) ToolCommon::checkIntact(*mapped);
}

void IndexStores::append(IndexStores&& later) {
    if (later.empty()) return;
    const bool wasEmpty = empty();
    // The paths stay views into the same text, which moves with its blocks but never changes place.
    blocks_.insert(blocks_.end(), std::make_move_iterator(later.blocks_.begin()),
                   std::make_move_iterator(later.blocks_.end()));
    for (const auto& mapped : later.mappings_) keepMapping(mapped);
    paths_.insert(paths_.end(), later.paths_.begin(), later.paths_.end());
    repeatsRemoved_ = wasEmpty && later.repeatsRemoved_;
    foundRepeats_ = foundRepeats_ || later.foundRepeats_;
    checkedForRepeats_ = checkedForRepeats_ || later.checkedForRepeats_;
    later = IndexStores();
}

void IndexStores::removeDuplicates() {
    if (repeatsRemoved_) return;
    if (size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many index store paths");
    struct Slot {
        std::uint32_t kept = 0; // index + 1 of a kept path; 0 for a free slot
        std::uint32_t hash = 0;
    };
    // At most half full, so that probes stay short.
    std::vector<Slot> slots(std::bit_ceil(2 * size() + 2));
    const std::size_t mask = slots.size() - 1;

    // Kept paths move forward in the list; their text stays where it is. Texts are compared only
    // where the hashes are equal.
    std::uint32_t keptCount = 0;
    for (const Path path : paths_) {
        std::size_t i = path.hash & mask;
        while (slots[i].kept != 0 &&
               !(slots[i].hash == path.hash && paths_[slots[i].kept - 1].text() == path.text())) {
            i = (i + 1) & mask;
        }
        if (slots[i].kept != 0) continue;
        paths_[keptCount++] = path;
        slots[i] = {keptCount, path.hash};
    }
    if (keptCount < paths_.size()) {
        // Copy the kept paths into new blocks, so that the repeats give their memory (or their
        // mapping) back.
        paths_.resize(keptCount);
        IndexStores kept;
        kept.paths_.reserve(keptCount);
        for (const Path path : paths_) kept.paths_.push_back(kept.store(path.text(), path.hash));
        blocks_ = std::move(kept.blocks_);
        paths_ = std::move(kept.paths_);
        // The copies are only as good as the bytes they were made from.
        checkIntact();
        mappings_.clear();
        foundRepeats_ = true;
    }
    compactAt_ = std::max(fewestToCompact_, 2 * size());
    repeatsRemoved_ = true;
}

} // namespace Corvelle
