// The map from target path override to index stores, and the grouping of a filelist's lines into
// it. A filelist is pairs of lines: an index store path, then its target path override.
#pragma once

#include "IndexStores.hpp"
#include "URL+Extensions.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>

namespace Corvelle {

// Index store paths by target path override (exact texts; the empty override means none).
// Every key maps to a non-empty list, which holds each path once after its removeDuplicates;
// neither has an order anything relies on.
using IndexStoresByTarget = std::unordered_map<std::string, IndexStores>;

// Why a filelist was refused, and where.
struct FilelistFault {
    enum class Kind {
        none,
        unpaired,        // an index store line without its partner line
        nulInIndexStore, // an index store path holding a NUL byte (the tool reads its response
                         // file by lines of text, and would take the text before it for a store)
        nulInOverride,   // a target path override holding a NUL byte (no argument can carry one)
    };
    Kind kind = Kind::none;
    std::size_t line = 0; // 1-based number of the line at fault (the NULs)

    explicit operator bool() const noexcept { return kind != Kind::none; }
};

// Lets every heap of the process grow in large steps from here on (the C library's heaps; nothing
// where the allocator has no such setting). The threads that group a filelist's parts fill memory
// at once, and growing a heap takes the address space's lock, so a page at a time from many
// threads made them wait for each other. Called before any thread is made: a thread's heap takes
// the setting only when it is made (one made earlier is reused by later threads, and grew a page
// at a time: 558 mprotect calls in one reader of a 33 MiB filelist at 2 cores).
void growHeapsInLargeSteps() noexcept;

// Below this size a part of a filelist costs more to hand to a thread than to read.
constexpr std::size_t kSmallestFilelistPart = 2 * 1024 * 1024;

// Adds every pair of lines of `lines` to `map`, up to the first fault, which is returned; the
// pairs before it have been added. Errors of the stream propagate.
FilelistFault addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map);

// The same, with a regular filelist of some size split into up to `threads` parts that are grouped
// at once on up to as many threads (fewer where no more can be made; this thread among them), and
// then joined in file order: every target's stores come in the same order, and the same fault or
// failure is reported, as when the lines are read one by one; no failure is left in a thread. No
// part but the last is smaller than `smallestPart` bytes (a small filelist is read on this thread).
FilelistFault addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map, std::size_t threads,
                                 std::size_t smallestPart = kSmallestFilelistPart);

} // namespace Corvelle
