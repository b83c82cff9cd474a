// The peak-memory helper's path comes from the build; its report is a single number of kilobytes.
// Under a sanitizer the figure is printed for the record instead of being checked.
#include "MeasuredRuns.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace Faults {

TestSupport::Command throughPeakMemory(const fs::path& report, const TestSupport::Command& measured,
                                       long addressSpaceKilobytes) {
    TestSupport::Command command{PEAK_MEMORY_PATH, {}};
    if (addressSpaceKilobytes > 0) command.arguments = {"--address-space", std::to_string(addressSpaceKilobytes)};
    command.arguments.push_back(report.string());
    command.arguments.push_back(measured.program.string());
    command.arguments.insert(command.arguments.end(), measured.arguments.begin(), measured.arguments.end());
    return command;
}

long readPeakKilobytes(const fs::path& report) {
    std::ifstream stream(report);
    long kilobytes = 0;
    stream >> kilobytes;
    return kilobytes;
}

void expectPeakBelow(long peakKilobytes, long kilobytes, const std::string& what) {
    if (!kPeakMemoryIsMeaningful) {
        std::cout << "peak memory " << peakKilobytes << " KB not checked under a sanitizer"
                  << (what.empty() ? "" : ": ") << what << '\n';
        return;
    }
    EXPECT_GT(peakKilobytes, 0) << "no peak memory was reported";
    EXPECT_LT(peakKilobytes, kilobytes) << what;
}

} // namespace Faults
