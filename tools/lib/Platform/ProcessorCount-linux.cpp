// Linux: sched_getaffinity's set, so that taskset or a container's limit counts; every online core
// where the set cannot be read. macOS's twin is ProcessorCount-macos.cpp.
#include "ProcessorCount.hpp"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace Platform {

unsigned processorCount() noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        return std::max(1u, static_cast<unsigned>(CPU_COUNT(&allowed)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace Platform
