// Groups the index stores of a filelist by target path override, line pair by line pair.
// Lines are used as exact text: nothing is trimmed, normalised or interpreted as a path.
#include "Filelists.hpp"

namespace Corvelle {

bool addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map) {
    while (auto indexStore = lines.next()) {
        auto targetPathOverride = lines.next();
        if (!targetPathOverride) return false;
        map[std::move(*targetPathOverride)].add(*indexStore);
    }
    return true;
}

} // namespace Corvelle
