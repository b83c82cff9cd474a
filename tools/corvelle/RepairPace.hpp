// When the permission repair may set a record's mode without reading it first: in a folder whose
// entries mostly need a change, one call per record instead of a look and a change.
#pragma once

namespace Corvelle {

// The pace of one folder's repair. After `kStreak` entries in a row were read and needed their
// mode set, the entries after them are set unread, all but every `kSampleEvery`-th, which is read
// to learn whether that still holds; an entry read and found right (or passed over) goes back to
// reading each. A folder whose modes are right is read entry by entry and never written.
class RepairPace {
public:
    static constexpr unsigned kStreak = 4;
    static constexpr unsigned kSampleEvery = 16;

    // Whether the next entry is to be set without a look; asked once per entry that could be.
    bool skipsLook() noexcept {
        if (streak_ < kStreak) return false;
        if (++unread_ < kSampleEvery) return true;
        unread_ = 0;
        return false;
    }

    // What the look at an entry found: whether its mode had to be set.
    void looked(bool neededChange) noexcept { streak_ = neededChange ? streak_ + 1 : 0; }

private:
    unsigned streak_ = 0;
    unsigned unread_ = 0;
};

} // namespace Corvelle
