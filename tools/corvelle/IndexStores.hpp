// The index store paths of one target, each kept once: a set of exact texts that stays compact
// when a target lists thousands of stores, since every grouped filelist line passes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace Corvelle {

// The paths are stored one after another in one text and found again through a flat table of
// their hashes. So adding a path costs no allocation of its own, and releasing thousands of them
// costs three frees.
// Iteration yields the paths in the order they were first added.
class IndexStores {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view*;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return stores_->at(index_); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        friend class IndexStores;
        const_iterator(const IndexStores* stores, std::size_t index) : stores_(stores), index_(index) {}
        const IndexStores* stores_ = nullptr;
        std::size_t index_ = 0;
    };

    IndexStores() = default;
    IndexStores(std::initializer_list<std::string_view> paths);

    // Adds `path` unless an equal text is there already; true when it was added.
    bool insert(std::string_view path);
    bool contains(std::string_view path) const;

    std::size_t size() const noexcept { return starts_.size(); }
    bool empty() const noexcept { return starts_.empty(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    std::string_view at(std::size_t index) const;
    std::size_t findSlot(std::string_view path, std::uint32_t hash) const;
    void grow();

    struct Slot {
        std::uint32_t entry = 0; // index + 1 of the path; 0 for a free slot
        std::uint32_t hash = 0;
    };

    std::string text_;
    std::vector<std::size_t> starts_;
    std::vector<Slot> slots_; // open addressing, a power of two long, at most half full
};

} // namespace Corvelle
