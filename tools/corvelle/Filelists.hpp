// The map from target path override to index stores, and the grouping of a filelist's lines into
// it. A filelist is pairs of lines: an index store path, then its target path override.
#pragma once

#include "IndexStores.hpp"
#include "URL+Extensions.hpp"

#include <string>
#include <unordered_map>

namespace Corvelle {

// Index store paths by target path override (exact texts; the empty override means none).
// Every key maps to a non-empty list, which holds each path once after its removeDuplicates;
// neither has an order anything relies on.
using IndexStoresByTarget = std::unordered_map<std::string, IndexStores>;

// Adds every pair of lines of `lines` to `map`. Returns false when an index store line has no
// partner line; the pairs before it have been added. Errors of the stream propagate.
bool addIndexStorePairs(ToolCommon::LineStream& lines, IndexStoresByTarget& map);

} // namespace Corvelle
