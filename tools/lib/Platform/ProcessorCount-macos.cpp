// macOS: every core counts, as no affinity limits the cores a process runs on there.
// Linux's twin is ProcessorCount-linux.cpp.
#include "ProcessorCount.hpp"

#include <algorithm>
#include <thread>

namespace Platform {

unsigned processorCount() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace Platform
