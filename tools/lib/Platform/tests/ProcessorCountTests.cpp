// The processor count: the cores the process may run on, so that a limit set from outside
// (taskset, a container) is the number of workers a pool sized by it runs at once.
#include "ProcessorCount.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

TEST(ProcessorCount, CountsTheCoresTheAffinityAllows) {
#if defined(__linux__)
    cpu_set_t previous;
    ASSERT_EQ(::sched_getaffinity(0, sizeof previous, &previous), 0);
    const int allowed = CPU_COUNT(&previous);
    EXPECT_EQ(Platform::processorCount(), static_cast<unsigned>(allowed));

    int first = 0;
    while (!CPU_ISSET(first, &previous)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned limited = Platform::processorCount();
    ::sched_setaffinity(0, sizeof previous, &previous);
    EXPECT_EQ(limited, 1u);
#else
    // No affinity limits a process's cores here: every core counts.
    EXPECT_EQ(Platform::processorCount(), std::max(1u, std::thread::hardware_concurrency()));
#endif
}

} // namespace
