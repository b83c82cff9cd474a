// The worker pool's size: the cores the process may run on, so that a limit set from outside
// (taskset, a container) is the number of tools that run at once.
#include "ParallelImport.hpp"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

TEST(WorkerCountTest, CountsTheCoresTheAffinityAllows) {
#if defined(__linux__)
    cpu_set_t previous;
    ASSERT_EQ(::sched_getaffinity(0, sizeof previous, &previous), 0);
    const int allowed = CPU_COUNT(&previous);
    EXPECT_EQ(Corvelle::workerCount(), static_cast<unsigned>(allowed));

    int first = 0;
    while (!CPU_ISSET(first, &previous)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned limited = Corvelle::workerCount();
    ::sched_setaffinity(0, sizeof previous, &previous);
    EXPECT_EQ(limited, 1u);
#else
    GTEST_SKIP() << "no CPU affinity limits a process's cores on this system";
#endif
}

} // namespace
