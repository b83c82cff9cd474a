// How many processor cores this process may run on, the size of a pool that keeps each busy: on
// Linux the cores its CPU affinity allows (ProcessorCount-linux.cpp), on macOS every core
// (ProcessorCount-macos.cpp).
#pragma once

namespace Platform {

// At least 1. On Linux fewer than the machine's cores under taskset or in a container limited to
// some; macOS has no affinity that limits a process's cores.
unsigned processorCount() noexcept;

} // namespace Platform
