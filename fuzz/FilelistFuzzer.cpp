// Fuzz target: an indexstore filelist read with allLines and grouped by addIndexStorePairs,
// compared with a model of the format (pairs of lines, exact texts, a final odd line an error).
#include "FuzzSupport.hpp"

#include "Configuration.hpp"
#include "Errors.hpp"
#include "Filelists.hpp"
#include "URL+Extensions.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace {

using Corvelle::IndexStoresByTarget;

// Index store paths by target, each path once, in the order first listed.
using ModelGrouping = std::map<std::string, std::vector<std::string>>;

// The grouping the complete pairs of `lines` give.
ModelGrouping modelGrouping(const std::vector<std::string>& lines) {
    ModelGrouping map;
    for (std::size_t at = 0; at + 1 < lines.size(); at += 2) {
        auto& stores = map[lines[at + 1]];
        if (std::find(stores.begin(), stores.end(), lines[at]) == stores.end()) stores.push_back(lines[at]);
    }
    return map;
}

ModelGrouping asModel(const IndexStoresByTarget& map) {
    ModelGrouping grouping;
    for (const auto& [target, stores] : map) {
        fuzzing::require(!stores.empty() && stores.size() == static_cast<std::size_t>(std::distance(stores.begin(), stores.end())),
                         "every target has index stores, as many as it counts");
        auto& paths = grouping[target];
        for (const std::string_view store : stores) paths.emplace_back(store);
    }
    return grouping;
}

bool anyLineInvalid(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        if (!fuzzing::modelIsValidUTF8(line)) return true;
    }
    return false;
}

// The product's answer: the map, each target's repeats removed as its import does, and whether
// every index store line had a partner, or nothing when the reader refused a line.
std::optional<bool> group(const std::filesystem::path& path, IndexStoresByTarget& map) {
    try {
        auto lines = ToolCommon::allLines(path);
        const bool paired = Corvelle::addIndexStorePairs(lines, map);
        for (auto& entry : map) entry.second.removeDuplicates();
        return paired;
    } catch (const ToolCommon::PreconditionError& error) {
        fuzzing::require(error.message().find("Invalid (non-UTF8) data") != std::string::npos,
                         "the reader refuses only lines that are not UTF-8");
        return std::nullopt;
    }
}

void checkFileLocation(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return; // no path holds a NUL
    const std::string location = Corvelle::fileLocation(std::string(text)).string();
    fuzzing::require(!location.empty() && location.front() == '/', "a file location is absolute");
    fuzzing::require(location == "/" || location.back() != '/', "a file location has no trailing /");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents = fuzzing::lineFileContents(fuzzing::bytesOf(data, size));
    const auto path = fuzzing::writeScratchFile("list.indexstore-filelist", contents);
    const std::vector<std::string> lines = fuzzing::modelLines(contents);

    IndexStoresByTarget map;
    const std::optional<bool> paired = group(path, map);
    fuzzing::require(paired.has_value() == !anyLineInvalid(lines), "a line is refused exactly when it is not UTF-8");
    if (paired) {
        fuzzing::require(*paired == (lines.size() % 2 == 0), "an odd line count is the pairs error");
        fuzzing::require(asModel(map) == modelGrouping(lines),
                         "the grouping holds exactly the complete pairs, each path once in the order first listed");
    } else {
        asModel(map);
    }

    if (!lines.empty()) checkFileLocation(lines.back());
    return 0;
}
