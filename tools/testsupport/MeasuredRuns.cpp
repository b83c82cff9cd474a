// The peak-memory helper's path comes from the build; its report is a single number of kilobytes.
// Under a sanitizer the figure is printed for the record instead of being checked.
#include "MeasuredRuns.hpp"

#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <iostream>

namespace fs = std::filesystem;

namespace Faults {
namespace {

// The order follows the helper's own parsing: the option counts only in first place, then come the
// report and the program, and all the rest goes to the child. A limit of 65536 for "prog x" gives
// "--address-space 65536 REPORT prog x"; a limit of 0 gives "REPORT prog x".
TestSupport::Command throughPeakMemory(const fs::path& report, const TestSupport::Command& measured,
                                       long addressSpaceKilobytes) {
    TestSupport::Command command{PEAK_MEMORY_PATH, {}};
    // This assignment replaces the whole list, so it has to come before the arguments appended
    // below.
    if (addressSpaceKilobytes > 0) command.arguments = {"--address-space", std::to_string(addressSpaceKilobytes)};
    command.arguments.push_back(report.string());
    command.arguments.push_back(measured.program.string());
    command.arguments.insert(command.arguments.end(), measured.arguments.begin(), measured.arguments.end());
    return command;
}

long readPeakKilobytes(const fs::path& report) {
    const std::string text = TestSupport::readFileIfPresent(report);
    // An empty report becomes 0, while text that does not start with a number makes std::stol
    // throw.
    return text.empty() ? 0 : std::stol(text);
}

} // namespace

MeasuredRun runMeasured(const TestSupport::Command& measured, const TestSupport::ChildSetting& setting,
                        long addressSpaceKilobytes) {
    // The folder must outlive both the run and the reading, since its end deletes the report.
    const TestSupport::TemporaryFolder reports;
    MeasuredRun run;
    run.result = TestSupport::runToEnd(throughPeakMemory(reports / "peak", measured, addressSpaceKilobytes), setting);
    run.peakKilobytes = readPeakKilobytes(reports / "peak");
    return run;
}

void expectPeakBelow(long peakKilobytes, long kilobytes, const std::string& what) {
    if (!kPeakMemoryIsMeaningful) {
        std::cout << "peak memory " << peakKilobytes << " KB not checked under a sanitizer"
                  << (what.empty() ? "" : ": ") << what << '\n';
        return;
    }
    // Without this check a missing report, read as 0, would pass for a very small peak.
    EXPECT_GT(peakKilobytes, 0) << "no peak memory was reported";
    EXPECT_LT(peakKilobytes, kilobytes) << what;
}

} // namespace Faults
