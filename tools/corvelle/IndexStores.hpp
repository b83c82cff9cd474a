// The index store paths of one target: appended as the filelists are read, and each exact text
// kept once after `removeDuplicates`, which the target's import calls in its own parallel task.
#pragma once

#include "URL+Extensions.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Corvelle {

// A hash of a text eight bytes at a time (a multiply and a rotation per word): cheaper than the
// standard library's for paths of tens to hundreds of bytes, and good enough for the open tables
// that find repeated paths and known targets.
std::size_t hashText(std::string_view text) noexcept;

// A path read from a mapped filelist is kept as a view into the mapping, which the list then keeps
// alive, until the list finds repeats among its paths; any other path is copied into blocks of
// text that never move once made, one path after another, so adding it costs no allocation of its
// own and no copy of earlier paths, and releasing thousands of paths costs a few frees. Iteration
// yields the paths in the order they were added. The paths are views, so the list can be moved
// (the text stays where it is) but not copied. Each keeps the hash of its text, taken as it is
// added, while the text is at hand.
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
        std::string_view operator*() const { return stores_->paths_[index_].text(); }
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
    // A list whose first removal of repeats comes at `fewestToCompact` paths rather than the usual
    // thousands: for the many lists of a filelist's parts, which are read at once.
    explicit IndexStores(std::size_t fewestToCompact) : fewestToCompact_(fewestToCompact), compactAt_(fewestToCompact) {}
    IndexStores(std::initializer_list<std::string_view> paths);
    IndexStores(IndexStores&&) noexcept = default;
    IndexStores& operator=(IndexStores&&) noexcept = default;
    IndexStores(const IndexStores&) = delete;
    IndexStores& operator=(const IndexStores&) = delete;

    // Appends `path`, even when an equal text is there already. Repeats are also removed whenever
    // the list has doubled since the last removal (and holds thousands of paths), so a filelist
    // that lists the same stores over and over needs no more memory than its distinct paths.
    void add(std::string_view path);

    // The same for a path whose bytes are also `inMapping`, a view into `mapping` (a mapped
    // filelist): that view is kept instead of a copy, and with it the mapping, once the list's
    // first kFirstRepeatsCheck paths were found free of repeats, and until a removal finds some. A
    // list with repeats copies its paths: a removal of repeats reads the texts it compares, and a
    // page of a mapping that is read stays in memory (with the kernel's large pages, megabytes
    // around it), so the views are kept for lists whose paths are only read by their import.
    void add(std::string_view path, std::optional<std::string_view> inMapping,
             const std::shared_ptr<const ToolCommon::MappedBytes>& mapping);

    // Throws the failure of a mapped filelist whose bytes this list's views use, when some of them
    // may no longer be the file's (it was cut short meanwhile): for the import, once it has used them.
    void checkIntact() const;

    // Lets the mapped filelists go, with their descriptors, for a list whose import is over: its
    // views are never read again (they may point at nothing now), and its copies stay.
    void letMappingsGo() noexcept { mappings_.clear(); }

    // Appends every path of `later`, in its order, taking its blocks of text over without a copy.
    // When repeats are next removed stays as it was for this list.
    void append(IndexStores&& later);

    // Room for `paths` paths in all, so that adding or appending up to them moves no earlier view.
    void reserve(std::size_t paths) { paths_.reserve(paths); }

    // Drops every path whose exact text came earlier, keeping the order of first addition. Costs
    // nothing when no path was added since the last call. When some were dropped, the kept paths
    // are copied into blocks of their own, so that the repeats' memory or mapping is let go.
    void removeDuplicates();

    std::size_t size() const noexcept { return paths_.size(); }
    bool empty() const noexcept { return paths_.empty(); }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    static constexpr std::size_t kFewestToCompact = 4096;
    static constexpr std::size_t kFirstRepeatsCheck = 64;

private:
    static constexpr std::size_t kFirstBlockSize = 512;
    static constexpr std::size_t kLargestBlockSize = 64 * 1024;

    // A stored path: its text in a block or a mapping, and the hash of that text. As small as a
    // string_view (a path is a line, far shorter than 4 GiB).
    struct Path {
        const char* data = nullptr;
        std::uint32_t size = 0;
        std::uint32_t hash = 0;
        std::string_view text() const noexcept { return {data, size}; }
    };

    // Copies `path` to the end of the last block (a new block when it does not fit) and returns it
    // with its hash `hash`.
    Path store(std::string_view path, std::uint32_t hash);

    // A fixed-size piece of text, filled from the front; its characters never move.
    struct Block {
        std::unique_ptr<char[]> text;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    // Adds `mapping` to those the list keeps alive, once.
    void keepMapping(const std::shared_ptr<const ToolCommon::MappedBytes>& mapping);

    // Checks that `path` can be stored and gives its hash.
    static std::uint32_t hashOf(std::string_view path);

    std::vector<Block> blocks_;
    std::vector<std::shared_ptr<const ToolCommon::MappedBytes>> mappings_; // each once, in order of first use
    std::vector<Path> paths_;
    std::size_t fewestToCompact_ = kFewestToCompact;
    std::size_t compactAt_ = kFewestToCompact;
    bool repeatsRemoved_ = true; // no path added since the last removeDuplicates
    bool checkedForRepeats_ = false; // the first kFirstRepeatsCheck paths were checked
    bool foundRepeats_ = false;      // a removal dropped some: paths are copied from then on
};

} // namespace Corvelle
