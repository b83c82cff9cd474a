// Many driver runs started together on one OBJROOT: each stops the ones before it, and at the end
// every run has ended, no tool is left running and nothing is left behind, not even the pid file.
#include "DriverFixture.hpp"

#include <signal.h>

#include <csignal>
#include <string>
#include <vector>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using ConcurrentRunsTest = DriverTest;

constexpr int kRuns = 20;

// Reaps every run as soon as it ends (a run waiting for an earlier one waits for its lock, which
// is free once it has ended, reaped or not); gives up after `limit` (a run that waits forever fails
// the test, not hangs it).
std::vector<std::optional<RunResult>> reapAll(std::vector<BackgroundProcess>& runs, std::chrono::seconds limit) {
    std::vector<std::optional<RunResult>> results(runs.size());
    waitUntil(
        [&] {
            bool allEnded = true;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (!results[i]) results[i] = runs[i].poll();
                allEnded = allEnded && results[i].has_value();
            }
            return allEnded;
        },
        limit);
    return results;
}

TEST_F(ConcurrentRunsTest, TwentyRunsStartedTogetherAllEndAndLeaveNothingBehind) {
    // Long enough that runs are still importing when later ones arrive to stop them.
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "300";
    std::vector<fs::path> lists;
    for (int i = 0; i < kRuns; ++i) {
        const std::string n = std::to_string(i);
        lists.push_back(filelist("list" + n, {"a" + n + ".indexstore", "T" + n, "b" + n + ".indexstore", "U" + n}));
    }
    std::vector<BackgroundProcess> runs;
    runs.reserve(kRuns);
    for (const auto& list : lists) runs.push_back(startProgram(CORVELLE_PATH, {"/execroot", list.string()}, environment));

    const auto results = reapAll(runs, std::chrono::seconds(60));
    int succeeded = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        ASSERT_TRUE(results[i].has_value()) << "run " << runs[i].pid() << " is still waiting";
        const RunResult& result = *results[i];
        // Each run either finished its imports or was stopped by a later run's termination signal.
        EXPECT_TRUE(result.succeeded() || (!result.exited && result.signal == SIGTERM)) << result;
        EXPECT_EQ(result.standardError, "") << result;
        if (result.succeeded()) ++succeeded;
    }
    EXPECT_GE(succeeded, 1) << "the newest run is stopped by nobody and must finish";

    EXPECT_TRUE(fs::is_empty(pathIn("obj"))) << "OBJROOT still holds " << fs::directory_iterator(pathIn("obj"))->path();
    EXPECT_TRUE(scratchFiles().empty()) << "a response file outlived its run";
    // A tool stopped by the signal leaves its marker behind, but not its process.
    const fs::path running = pathIn("records/running");
    if (fs::exists(running)) {
        for (const auto& marker : fs::directory_iterator(running)) {
            EXPECT_NE(::kill(std::stoi(marker.path().filename()), 0), 0) << "tool " << marker.path().filename()
                                                                          << " outlived its run";
        }
    }
    // Every record a tool finished is a whole one, from a run that got that far.
    for (const auto& record : records()) EXPECT_EQ(splitLines(record.responseFile).size(), 1u);
}

} // namespace
} // namespace EndToEnd
