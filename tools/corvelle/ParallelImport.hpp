// Imports every target at once on a pool of up to one worker per processor core, and reports one
// failure only after every import has ended.
#pragma once

#include "Configuration.hpp"
#include "Filelists.hpp"
#include "RunTrace.hpp"
#include "RunningImports.hpp"
#include "TerminationWatch.hpp"

namespace Corvelle {

// Runs `import` once per entry of `indexStoresByTarget` (the key as the target path override,
// empty meaning none). Each entry's repeated paths are removed first, on the workers, and the
// imports start in order of their distinct paths, most first, equal counts by the key's text.
// No import is skipped or cancelled because another failed; when any failed, one failure is
// rethrown once all have ended: the first to end, unless it is a bare std::bad_alloc and a later
// one says what failed (memory running out in an import names its target: OutOfMemory). The
// workers are as many as can be made, this thread among them. A run stopped meanwhile (by
// `watch`, which lives while the imports run) never returns from here: it ends by the signal
// once the imports have ended. The tools start and are stopped through `running`. Each target whose
// tool ended with a status other than 0 or by a signal is one warning line on standard error,
// written once the imports are over (never for a run that a stop ends). With a `trace`,
// each import is an event in it on the lane of the worker that ran it.
void importAll(IndexStoresByTarget& indexStoresByTarget, const RunConfiguration& configuration,
               RunningImports& running, TerminationWatch& watch, RunTrace* trace = nullptr);

} // namespace Corvelle
