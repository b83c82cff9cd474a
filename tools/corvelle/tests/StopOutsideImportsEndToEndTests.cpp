// A stop that lands while no import runs, between the guard's start and the repair's end: while
// the filelists are read (a FIFO the test holds open) and while the repair walks the records (a
// folder whose open the test holds), the run writes its note and its trace and ends by the signal.
#include "FaultHarness.hpp"

#include "FileDescriptor.hpp"
#include "StopSignals.hpp"

#include <boost/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The number of events of one category in a trace.
std::size_t eventsOf(const json::value& trace, std::string_view category) {
    std::size_t count = 0;
    for (const auto& event : trace.at("traceEvents").as_array()) {
        const auto& object = event.as_object();
        if (object.contains("cat") && object.at("cat").as_string() == category) ++count;
    }
    return count;
}

class StopOutsideImportsTest : public FaultTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        FaultTest::SetUp();
        // SIGQUIT's default action writes a core file, which nothing here wants.
        const struct rlimit noCore {0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
        environment["CORVELLE_TRACE"] = pathIn("trace.json").string();
    }

    // Sends the case's signal to `run`, then expects the stop's note alone, the end by the signal
    // and a trace of a stopped run, returned for the step's own checks.
    json::value stopAndExpectItNotedAndTraced(BackgroundProcess& run) {
        const int signalNumber = GetParam();
        run.sendSignal(signalNumber);
        const auto result = run.wait();
        EXPECT_FALSE(result.exited) << result;
        EXPECT_EQ(result.signal, signalNumber) << result;
        const std::string name = TestSupport::signalName(signalNumber);
        EXPECT_EQ(result.standardError, "note: index import stopped by " + name + "\n") << result;
        EXPECT_EQ(readFile(pidFile()), std::to_string(run.pid())); // a stale record, as for any stop
        if (!fs::exists(pathIn("trace.json"))) {
            ADD_FAILURE() << "the stopped run wrote no trace";
            return json::object{};
        }
        const json::value trace = json::parse(readFile(pathIn("trace.json")));
        EXPECT_EQ(trace.at("otherData").at("outcome"), json::value("stopped by " + name));
        EXPECT_EQ(eventsOf(trace, "stop"), 1u);
        return trace;
    }
};

TEST_P(StopOutsideImportsTest, StopWhileTheFilelistsAreReadIsNotedTracedAndEndsByTheSignal) {
    const fs::path list = pathIn("list");
    ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0) << std::strerror(errno);
    auto run = startProgram(CORVELLE_PATH, {"/execroot", list.string()}, environment);
    // A write end opens only once the run has opened the FIFO to read it; held open, it keeps the
    // run reading.
    Platform::FileDescriptor writer;
    ASSERT_TRUE(waitUntil([&] {
        writer = Platform::FileDescriptor(::open(list.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        return static_cast<bool>(writer) || run.hasEnded();
    }));
    ASSERT_TRUE(writer) << run.wait();

    const json::value trace = stopAndExpectItNotedAndTraced(run);
    if (!trace.is_object() || !trace.as_object().contains("traceEvents")) return;
    EXPECT_EQ(eventsOf(trace, "read"), 0u); // the read never ended
    EXPECT_EQ(eventsOf(trace, "import"), 0u);
    EXPECT_TRUE(records().empty());
}

TEST_P(StopOutsideImportsTest, StopWhileTheRepairRunsIsNotedTracedAndEndsByTheSignal) {
    // A folder of the records with a mode to repair, and a file inside it: the repair sets the
    // folder's mode, then waits at its open while the stop lands.
    const fs::path held = recordsFolder() / "held";
    fs::create_directories(held);
    writeFile(held / "unit", "");
    fs::permissions(held / "unit", fs::perms(0444));
    fs::permissions(held, fs::perms(0700));
    std::string reason;
    auto opens = Faults::HeldOpens::hold(held, reason);
    if (!opens) GTEST_SKIP() << reason;

    auto run = startProgram(CORVELLE_PATH, {"/execroot", filelist("list", {"a.indexstore", "T"}).string()},
                            environment);
    ASSERT_TRUE(opens->openedBy(run.pid())) << "the repair never opened " << held;

    const json::value trace = stopAndExpectItNotedAndTraced(run);
    opens.reset();
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(modeOf(held), 0755u);         // repaired before its contents were visited
    EXPECT_EQ(modeOf(held / "unit"), 0444u); // never reached: the stop ended the repair
    if (!trace.is_object() || !trace.as_object().contains("traceEvents")) return;
    EXPECT_EQ(eventsOf(trace, "read"), 1u);
    EXPECT_EQ(eventsOf(trace, "import"), 1u);
    EXPECT_EQ(eventsOf(trace, "repair"), 0u); // the repair never ended
}

INSTANTIATE_TEST_SUITE_P(Signals, StopOutsideImportsTest, testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int>& testCase) {
                             return TestSupport::signalName(testCase.param);
                         });

} // namespace
} // namespace EndToEnd
