// Imports every target at once on a pool of one worker per processor core, and reports the
// first failure only after every import has ended.
#pragma once

#include "Configuration.hpp"
#include "Filelists.hpp"
#include "RunTrace.hpp"

namespace Corvelle {

// Runs `import` once per entry of `indexStoresByTarget` (the key as the target path override,
// empty meaning none). Each entry's repeated paths are removed first, on the workers, and the
// imports start in order of their distinct paths, most first, equal counts by the key's text.
// No import is skipped or cancelled because another failed; when any failed, the failure that ended first is rethrown once all have ended. A run stopped by SIGTERM
// meanwhile never returns from here: it ends by the signal once the imports have ended.
// With a `trace`, each import is an event in it on the lane of the worker that ran it.
void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration,
               RunTrace* trace = nullptr);

} // namespace Corvelle
