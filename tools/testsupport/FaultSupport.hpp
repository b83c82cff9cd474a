// Everything the fault tests of the driver and of the stub share, in one include: child runs and
// files, tmpfs mounts, fillers, runs as "nobody", peak memory measurements and held opens (namespace
// Faults; the child runs and files are all the tests' own, namespace TestSupport).
#pragma once

#include "ChildRun.hpp"
#include "Files.hpp"
#include "Fillers.hpp"
#include "HeldOpens.hpp"
#include "MeasuredRuns.hpp"
#include "TmpfsMount.hpp"
#include "Unprivileged.hpp"
