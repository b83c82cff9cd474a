// Imports every target at once on a pool of one worker per processor core, and reports the
// first failure only after every import has ended.
#pragma once

#include "Configuration.hpp"
#include "Filelists.hpp"

namespace Corvelle {

// Runs `import` once per entry of `indexStoresByTarget` (the key as the target path override,
// empty meaning none), each entry's repeated paths removed first within its task. No import is skipped or cancelled because another failed; when any
// failed, the failure that ended first is rethrown once all have ended. A run stopped by SIGTERM
// meanwhile never returns from here: it ends by the signal once the imports have ended.
void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration);

// The size of the worker pool: one thread per processor core, at least one.
unsigned workerCount();

} // namespace Corvelle
