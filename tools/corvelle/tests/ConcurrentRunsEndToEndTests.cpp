// Driver runs that overlap on one OBJROOT: of runs started one after another while the first
// imports, only the last imports, and the others end by SIGTERM having started no tool once a
// newer run was there; of many started together, every one ends and nothing is left behind.
#include "DriverFixture.hpp"

#include <signal.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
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

TEST_F(ConcurrentRunsTest, OfRunsStartedWhileOneImportsOnlyTheLastStartedImports) {
    // The first run's tool lives through its stop until it is released (and would wait for ever
    // without it). Each later run starts 0.2 s after the one before has recorded itself, and so
    // finds the one before it still importing or still waiting for its own earlier run. Only the
    // last one's tool ends by itself.
    const ToolRelease release(pathIn("release"));
    Environment lingering = environment;
    lingering["FAKE_INDEX_IMPORT_SIGNAL_LOG"] = pathIn("signals.log").string();
    lingering["FAKE_INDEX_IMPORT_WAIT_FOR"] = release.path().string();
    const std::vector<std::string> names{"a", "b", "c", "d"};
    std::vector<BackgroundProcess> runs;
    runs.reserve(names.size());
    for (const auto& name : names) {
        if (!runs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool last = runs.size() + 1 == names.size();
        runs.push_back(startProgram(CORVELLE_PATH, {"/execroot", filelist(name, {name + ".indexstore", name}).string()},
                                    last ? environment : lingering));
        const std::string id = std::to_string(runs.back().pid());
        ASSERT_TRUE(waitUntil([&] {
            std::error_code ignored;
            return fs::exists(pidFile(), ignored) && readFile(pidFile()) == id;
        })) << "run " << name << " never recorded itself";
        if (runs.size() == 1) {
            const auto running = pathIn("records/running");
            ASSERT_TRUE(waitUntil([&] { return fs::exists(running) && !fs::is_empty(running); }));
        }
    }
    release.now();

    const auto results = reapAll(runs, std::chrono::seconds(60));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + names[i]);
        ASSERT_TRUE(results[i].has_value()) << "run " << runs[i].pid() << " is still waiting";
        const RunResult& result = *results[i];
        if (i + 1 == runs.size()) {
            EXPECT_TRUE(result.succeeded()) << result;
            EXPECT_EQ(result.standardError, "") << result;
        } else {
            EXPECT_FALSE(result.exited) << result;
            EXPECT_EQ(result.signal, SIGTERM) << result;
            EXPECT_EQ(result.standardError, "note: index import stopped by SIGTERM\n") << result;
        }
    }
    // The first run's tool, started before any other run was there, and the last run's; no tool of
    // the runs in between, which were stopped before they could start one.
    EXPECT_EQ(splitLines(readFile(pathIn("records/starts"))),
              (std::vector<std::string>{"/proj/a.indexstore", "/proj/d.indexstore"}));
    bool lastRunImported = false;
    for (const auto& record : records()) lastRunImported = lastRunImported || record.responseFile == "/proj/d.indexstore\n";
    EXPECT_TRUE(lastRunImported);
    EXPECT_TRUE(fs::is_empty(pathIn("obj"))) << "OBJROOT still holds " << fs::directory_iterator(pathIn("obj"))->path();
    EXPECT_TRUE(scratchFiles().empty()) << "a response file outlived its run";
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
        EXPECT_EQ(result.standardError, result.succeeded() ? "" : "note: index import stopped by SIGTERM\n") << result;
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
