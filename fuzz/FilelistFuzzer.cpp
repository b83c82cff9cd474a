// Fuzz target: an indexstore filelist read with allLines and grouped by addIndexStorePairs,
// compared with a model of the format (pairs of lines, exact texts, a final odd line an error,
// no NUL in an index store or an override).
#include "FuzzSupport.hpp"

#include "Configuration.hpp"
#include "Errors.hpp"
#include "Filelists.hpp"
#include "URL+Extensions.hpp"

#include <algorithm>
#include <iterator>
#include <map>

namespace {

using Corvelle::IndexStoresByTarget;

// Index store paths by target, each path once, in the order first listed.
using ModelGrouping = std::map<std::string, std::vector<std::string>>;

// How reading a filelist ends: every pair grouped, an index store line without a partner, a line
// that is not UTF-8, or an index store path or a target path override holding a NUL byte.
enum class Ending { paired, unpaired, invalidUTF8, nulInIndexStore, nulInOverride };

struct Outcome {
    Ending ending = Ending::paired;
    std::size_t line = 0; // the line's number, for the NULs
    ModelGrouping grouping; // the pairs before the ending
};

// What the format says of `lines`, read in order up to the first fault.
Outcome modelOutcome(const std::vector<std::string>& lines) {
    Outcome outcome;
    for (std::size_t at = 0; at < lines.size(); at += 2) {
        if (!Fuzzing::modelIsValidUTF8(lines[at])) return outcome.ending = Ending::invalidUTF8, outcome;
        if (lines[at].find('\0') != std::string::npos) {
            outcome.ending = Ending::nulInIndexStore;
            outcome.line = at + 1;
            return outcome;
        }
        if (at + 1 == lines.size()) return outcome.ending = Ending::unpaired, outcome;
        const std::string& target = lines[at + 1];
        if (!Fuzzing::modelIsValidUTF8(target)) return outcome.ending = Ending::invalidUTF8, outcome;
        if (target.find('\0') != std::string::npos) {
            outcome.ending = Ending::nulInOverride;
            outcome.line = at + 2;
            return outcome;
        }
        auto& stores = outcome.grouping[target];
        if (std::find(stores.begin(), stores.end(), lines[at]) == stores.end()) stores.push_back(lines[at]);
    }
    return outcome;
}

ModelGrouping asModel(const IndexStoresByTarget& map) {
    ModelGrouping grouping;
    for (const auto& [target, stores] : map) {
        Fuzzing::require(!stores.empty() && stores.size() == static_cast<std::size_t>(std::distance(stores.begin(), stores.end())),
                         "every target has index stores, as many as it counts");
        auto& paths = grouping[target];
        for (const std::string_view store : stores) paths.emplace_back(store);
    }
    return grouping;
}

// The product's answer: the map, each target's repeats removed as its import does, and how the
// reading ended.
Outcome group(const std::filesystem::path& path) {
    IndexStoresByTarget map;
    Outcome outcome;
    try {
        auto lines = ToolCommon::allLines(path);
        const Corvelle::FilelistFault fault = Corvelle::addIndexStorePairs(lines, map);
        switch (fault.kind) {
        case Corvelle::FilelistFault::Kind::none: outcome.ending = Ending::paired; break;
        case Corvelle::FilelistFault::Kind::unpaired: outcome.ending = Ending::unpaired; break;
        case Corvelle::FilelistFault::Kind::nulInIndexStore: outcome.ending = Ending::nulInIndexStore; break;
        case Corvelle::FilelistFault::Kind::nulInOverride: outcome.ending = Ending::nulInOverride; break;
        }
        outcome.line = fault.kind == Corvelle::FilelistFault::Kind::unpaired ? 0 : fault.line;
    } catch (const ToolCommon::PreconditionError& error) {
        Fuzzing::require(error.message().find("Invalid (non-UTF8) data") != std::string::npos,
                         "the reader refuses only lines that are not UTF-8");
        outcome.ending = Ending::invalidUTF8;
    }
    for (auto& entry : map) entry.second.removeDuplicates();
    outcome.grouping = asModel(map);
    return outcome;
}

void checkFileLocation(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return; // no path holds a NUL
    const std::string location = Corvelle::fileLocation(std::string(text)).string();
    Fuzzing::require(!location.empty() && location.front() == '/', "a file location is absolute");
    Fuzzing::require(location == "/" || location.back() != '/', "a file location has no trailing /");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents = Fuzzing::lineFileContents(Fuzzing::bytesOf(data, size));
    const auto path = Fuzzing::writeScratchFile("list.indexstore-filelist", contents);
    const std::vector<std::string> lines = Fuzzing::modelLines(contents);

    const Outcome product = group(path);
    const Outcome model = modelOutcome(lines);
    Fuzzing::require(product.ending == model.ending,
                     "reading ends as the format says: paired, unpaired, not UTF-8 or a NUL in a line");
    Fuzzing::require(product.line == model.line, "a NUL is reported at its line");
    Fuzzing::require(product.grouping == model.grouping,
                     "the grouping holds exactly the pairs before the ending, each path once in the order first listed");

    if (!lines.empty()) checkFileLocation(lines.back());
    return 0;
}
