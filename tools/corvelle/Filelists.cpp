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

std::filesystem::path fileLocation(const std::string& path) {
    // An empty path names the current directory, as it does for the platform's file locations.
    std::string text = path.empty() ? std::filesystem::current_path().string()
                                    : std::filesystem::absolute(path).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace Corvelle
