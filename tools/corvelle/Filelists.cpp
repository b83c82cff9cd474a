// Groups the index stores of a filelist by target path override, line pair by line pair; a large
// filelist in parts on several threads at once, joined in file order. Lines are used as exact text.
#include "Filelists.hpp"

#include "Workers.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Corvelle {
namespace {

// The map's entry for each target path override, found by the text's hash in a small open table
// of the targets seen in this filelist (a filelist names far fewer targets than stores). Before
// the table, a text is looked for among the targets found lately, by its length and last eight
// bytes (where the paths of most filelists' targets differ) and compared whole, so that most
// pairs need no hash of their target; a text that misses there costs a few instructions more.
// Only a text free of NUL bytes is ever entered, so a text found here needs no look for one.
class TargetEntries {
public:
    TargetEntries(IndexStoresByTarget& map, std::size_t fewestToCompact)
        : map_(map), slots_(16), fewestToCompact_(fewestToCompact) {}

    // The entry of `target`, or null when it is not in the table yet; `hash` is then its hash.
    IndexStores* find(std::string_view target, std::size_t& hash) {
        Entry*& recent = recent_[recentSlot(target)];
        if (recent != nullptr && recent->first == target) return &recent->second;
        hash = hashText(target);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask; slots_[i].entry != nullptr; i = (i + 1) & mask) {
            if (slots_[i].hash == hash && slots_[i].entry->first == target) {
                recent = slots_[i].entry;
                return &recent->second;
            }
        }
        return nullptr;
    }

    // The entry of `target`, which `find` did not find, with its `hash`: the map's own lookup,
    // which may create the entry, the first time in this filelist.
    IndexStores& enter(std::string_view target, std::size_t hash) {
        Entry* const entry = &*map_.try_emplace(std::string(target), fewestToCompact_).first;
        recent_[recentSlot(target)] = entry;
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].entry != nullptr) i = (i + 1) & mask;
        slots_[i] = {hash, entry};
        if (2 * ++used_ > slots_.size()) grow();
        return entry->second;
    }

private:
    using Entry = IndexStoresByTarget::value_type;
    struct Slot {
        std::size_t hash = 0;
        Entry* entry = nullptr;
    };

    static constexpr std::size_t kRecentSlots = 256;

    // The place of `target` among the targets found lately: its length and last eight bytes mixed.
    static std::size_t recentSlot(std::string_view target) noexcept {
        std::uint64_t word = 0;
        if (target.size() >= sizeof word) {
            std::memcpy(&word, target.data() + target.size() - sizeof word, sizeof word);
        } else if (!target.empty()) {
            std::memcpy(&word, target.data(), target.size());
        }
        const std::uint64_t mixed = (word ^ target.size()) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(mixed >> 56); // the top 8 bits: one of kRecentSlots
    }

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
    std::size_t fewestToCompact_; // for the entries this table creates
    std::array<Entry*, kRecentSlots> recent_{};
};

bool holdsNul(std::string_view line) noexcept { return std::memchr(line.data(), '\0', line.size()) != nullptr; }

// A last index store line whose partner is the first line of the next part, and its number.
struct DanglingIndexStore {
    std::optional<std::string> text;
    std::size_t line = 0;
};

// Adds the pairs of `lines`, whose first line begins a pair and is line `firstLine` of the
// filelist, up to the first fault. A last index store line without its partner is kept in
// `dangling` when it is given (its partner is in the next part), and is a fault otherwise. New
// targets' lists first remove their repeats at `fewestToCompact` paths.
FilelistFault addPairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map, std::size_t firstLine,
                       DanglingIndexStore* dangling, std::size_t fewestToCompact) {
    TargetEntries entries(map, fewestToCompact);
    const std::shared_ptr<const ToolCommon::MappedBytes>& mapping = lines.mappedBytes();
    for (std::size_t line = firstLine + 1;; line += 2) { // the number of the pair's second line
        const auto first = lines.nextView();
        if (!first) return {};
        if (holdsNul(*first)) return {FilelistFault::Kind::nulInIndexStore, line - 1};
        std::string_view indexStore = *first; // kept by the stream while the second line is read
        const auto targetPathOverride = lines.nextViewKeeping(indexStore);
        if (!targetPathOverride) {
            if (dangling == nullptr) return {FilelistFault::Kind::unpaired, line};
            dangling->text.emplace(indexStore);
            dangling->line = line - 1;
            return {};
        }
        std::size_t hash = 0;
        IndexStores* stores = entries.find(*targetPathOverride, hash);
        if (stores == nullptr) {
            if (holdsNul(*targetPathOverride)) return {FilelistFault::Kind::nulInOverride, line};
            stores = &entries.enter(*targetPathOverride, hash);
        }
        stores->add(indexStore, lines.mappedView(indexStore), mapping);
    }
}

// What one part of a split filelist gave: its own map, the pair it shares with the part before
// (its first line, when that is the second line of a pair) and with the part after (its last
// line, when that is the first line of a pair), and its first fault or failure. A part whose
// lines could not be counted ends there (the parts after it cannot know their line numbers).
struct PartResult {
    IndexStoresByTarget map;
    std::optional<std::string> leadingOverride;
    DanglingIndexStore trailingIndexStore;
    FilelistFault fault;
    std::exception_ptr failure;
    std::exception_ptr countFailure;
};

// The parts of one filelist, grouped at once. A part can only tell which of its lines begin pairs
// once the parts before it have counted their lines. The first part begins with line 1 and the
// last part's count numbers no line after it, so neither waits for a count or is counted: the
// workers take the first part's group, then the counts of the others but the last, then their
// groups, each the next task not yet taken.
class SplitFilelist {
public:
    explicit SplitFilelist(std::vector<ToolCommon::LineStream> parts)
        : parts_(std::move(parts)), lineCounts_(parts_.size() - 1), results_(parts_.size()) {
        countedParts_.reserve(lineCounts_.size());
        for (std::size_t part = 0; part < lineCounts_.size(); ++part) countedParts_.push_back(parts_[part].twin());
    }

    // Counts and groups every part, on up to one thread each (on fewer where no more can be made).
    void groupAll() {
        // Every count is taken before any group that needs one: a worker that waits in a group for
        // the counts waits only for counts that other workers have taken and are doing.
        FirstFailure failures;
        const std::size_t counts = lineCounts_.size();
        runOnWorkers(parts_.size(), [this, counts] {
            for (std::size_t task; (task = nextTask_++) < counts + parts_.size();) {
                if (task == 0) {
                    group(0);
                } else if (task <= counts) {
                    count(task - 1);
                } else {
                    group(task - counts);
                }
            }
        }, failures);
        failures.rethrowIfAny();
    }

    // Joins the parts' maps into `map` in file order, with the pairs that span two parts, up to
    // the first fault or failure, which is returned or rethrown. The order of the lists is settled
    // here; the paths are then copied into each target's list on as many threads as the parts had.
    FilelistFault joinInto(IndexStoresByTarget& map) {
        JoinPlan plan;
        const JoinEnd end = planJoin(map, plan);
        plan.run(parts_.size());
        if (end.failure) std::rethrow_exception(end.failure);
        return end.fault;
    }

private:
    // The lists to append to each target's list, in file order, and their appending, each
    // target's on one thread.
    class JoinPlan {
    public:
        void add(IndexStores& into, IndexStores& piece) {
            const auto [found, isNew] = joinOf_.try_emplace(&into, joins_.size());
            if (isNew) joins_.push_back({&into, {}, into.size()});
            TargetJoin& join = joins_[found->second];
            join.pieces.push_back(&piece);
            join.paths += piece.size();
        }

        // A list that holds the one index store of a pair split between two parts, kept until the run.
        IndexStores& spanning(std::string_view indexStore) {
            spanning_.emplace_back();
            // Appended to the target's list, not added, so that no removal of repeats runs while
            // the plan is made.
            spanning_.back().add(indexStore);
            return spanning_.back();
        }

        void run(std::size_t threads) {
            if (joins_.empty()) return;
            FirstFailure failures;
            std::atomic<std::size_t> next{0};
            runOnWorkers(std::min(threads, joins_.size()), [this, &next] {
                for (std::size_t i; (i = next++) < joins_.size();) joins_[i].run();
            }, failures);
            failures.rethrowIfAny();
        }

    private:
        struct TargetJoin {
            IndexStores* into;
            std::vector<IndexStores*> pieces;
            std::size_t paths; // in all, once joined: room for them is made first, so they are copied once
            void run() {
                into->reserve(paths);
                for (IndexStores* piece : pieces) into->append(std::move(*piece));
            }
        };
        std::vector<TargetJoin> joins_;
        std::unordered_map<const IndexStores*, std::size_t> joinOf_;
        std::deque<IndexStores> spanning_;
    };

    struct JoinEnd {
        FilelistFault fault;
        std::exception_ptr failure;
    };

    // The parts' lists in file order, with the pairs that span two parts, up to the first fault or failure.
    JoinEnd planJoin(IndexStoresByTarget& map, JoinPlan& plan) {
        std::optional<std::string> pending; // an index store line whose partner begins the next part
        std::size_t pendingLine = 0;
        for (PartResult& result : results_) {
            if (pending) {
                if (!result.leadingOverride) {
                    if (result.failure) return {{}, result.failure};
                    if (result.fault) return {result.fault, nullptr};
                    // Only the last part can hold no line.
                    return {{FilelistFault::Kind::unpaired, pendingLine + 1}, nullptr};
                }
                plan.add(map[*result.leadingOverride], plan.spanning(*pending));
                pending.reset();
            }
            for (auto& [target, stores] : result.map) plan.add(map[target], stores);
            if (result.failure) return {{}, result.failure};
            if (result.fault) return {result.fault, nullptr};
            if (result.trailingIndexStore.text) {
                pending = std::move(result.trailingIndexStore.text);
                pendingLine = result.trailingIndexStore.line;
            }
        }
        if (pending) return {{FilelistFault::Kind::unpaired, pendingLine + 1}, nullptr};
        return {};
    }

    // Counts the part's lines; a failure to read them is kept for the part, and the part counts
    // as counted either way, so that no worker waits for it.
    void count(std::size_t part) noexcept {
        std::size_t lines = 0;
        try {
            lines = countedParts_[part].countLines();
        } catch (...) {
            results_[part].countFailure = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        lineCounts_[part] = lines;
        if (++counted_ == lineCounts_.size()) allCounted_.notify_all();
    }

    // The number of the part's first line, once every part before the last has been counted.
    std::size_t firstLine(std::size_t part) {
        if (part == 0) return 1;
        std::unique_lock lock(mutex_);
        allCounted_.wait(lock, [this] { return counted_ == lineCounts_.size(); });
        std::size_t before = 0;
        for (std::size_t i = 0; i < part; ++i) before += lineCounts_[i];
        return before + 1;
    }

    // Groups the part's lines into its result, up to its first fault or failure; a part whose
    // count failed fails too, unless a fault comes first (the lines before it are numbered right,
    // since only the counts before this part's number them).
    void group(std::size_t part) noexcept {
        PartResult& result = results_[part];
        try {
            groupLines(part);
            if (!result.fault && result.countFailure) std::rethrow_exception(result.countFailure);
        } catch (...) {
            result.failure = std::current_exception();
        }
    }

    void groupLines(std::size_t part) {
        ToolCommon::LineStream& lines = parts_[part];
        PartResult& result = results_[part];
        const std::size_t first = firstLine(part);
        std::size_t line = first;
        if (line % 2 == 0) {
            // The first line is the second of a pair that began in the part before.
            const auto override = lines.nextView();
            if (!override) return;
            if (holdsNul(*override)) {
                result.fault = {FilelistFault::Kind::nulInOverride, line};
                return;
            }
            result.leadingOverride.emplace(*override);
            ++line;
        }
        // All parts' lists are in memory at once: together they remove repeats as early as one list does.
        const std::size_t fewestToCompact = std::max<std::size_t>(256, IndexStores::kFewestToCompact / parts_.size());
        result.fault = addPairs(lines, result.map, line, &result.trailingIndexStore, fewestToCompact);
    }

    std::vector<ToolCommon::LineStream> parts_;
    std::vector<ToolCommon::LineStream> countedParts_; // the same bytes as each part but the last, counted
    std::vector<std::size_t> lineCounts_;
    std::vector<PartResult> results_;
    std::mutex mutex_;
    std::condition_variable allCounted_;
    std::size_t counted_ = 0;
    std::atomic<std::size_t> nextTask_{0}; // the first part's group, the counts, the other groups
};

// The first part's size against each other part's: the reader of every other part counts the
// lines of a part before it groups its own (which takes about an eighth of the time), the first
// part's reader only groups.
constexpr std::size_t kFirstPartPercent = 112;

} // namespace

void growHeapsInLargeSteps() noexcept {
#if defined(__GLIBC__)
    // A thread's heap takes the pad when it is made, and only then; the main heap at each growth.
    // (macOS's allocator has no such setting.)
    ::mallopt(M_TOP_PAD, 16 * 1024 * 1024);
#endif
}

FilelistFault addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map) {
    return addPairs(lines, map, 1, nullptr, IndexStores::kFewestToCompact);
}

FilelistFault addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map, std::size_t threads,
                                 std::size_t smallestPart) {
    std::vector<ToolCommon::LineStream> parts = lines.split(threads, smallestPart, kFirstPartPercent);
    if (parts.empty()) return addIndexStorePairs(lines, map);
    SplitFilelist split(std::move(parts));
    split.groupAll();
    return split.joinInto(map);
}

} // namespace Corvelle

