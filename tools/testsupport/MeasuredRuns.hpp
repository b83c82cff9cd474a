// Runs whose peak memory is measured: a program run through the peak-memory helper (see
// PeakMemory.cpp), the figure it reports beside the run's result, and the check of it against a bound.
#pragma once

#include "ChildRun.hpp"

#include <filesystem>
#include <string>

namespace Faults {

// Sanitizers give every program shadow memory and quarantines of their own, so a peak measured
// under them says nothing about the program's bounds; there the bounds are not asserted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPeakMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPeakMemoryIsMeaningful = false;
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif

// How a measured child ended, and the most resident memory it ever used (0: no report).
struct MeasuredRun {
    TestSupport::RunResult result;
    long peakKilobytes = 0;
};

// Runs `measured` in `setting` to its end through the peak-memory helper, which ends as it ended
// and reports its peak resident memory. A child spawned straight from a test would start as a copy
// of the test process, so its peak would be the test's own. A non-zero `addressSpaceKilobytes`
// limits the measured program's address space, so that its memory runs out.
MeasuredRun runMeasured(const TestSupport::Command& measured, const TestSupport::ChildSetting& setting,
                        long addressSpaceKilobytes = 0);

// Expects `peakKilobytes` above 0 and below `kilobytes`, `what` saying what a larger figure means
// (noted, not asserted, under a sanitizer).
void expectPeakBelow(long peakKilobytes, long kilobytes, const std::string& what = {});

} // namespace Faults
