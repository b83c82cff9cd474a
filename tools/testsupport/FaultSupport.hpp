// Everything the fault tests of the driver and of the stub share, in one include: child runs, tmpfs
// mounts, fillers, runs as "nobody" and peak memory measurements (namespace faults; the child runs
// are the tests' own, namespace testsupport).
#pragma once

#include "ChildRun.hpp"
#include "Fillers.hpp"
#include "MeasuredRuns.hpp"
#include "TmpfsMount.hpp"
#include "Unprivileged.hpp"
