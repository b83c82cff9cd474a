// The trace CORVELLE_TRACE asks for, read back as JSON and held against what the stand-in tool
// recorded of its runs: one event per import on lanes that never overlap, with the target, its
// distinct stores and how the tool ended; the read and repair steps; written on success, on a
// failure and on a stop, whole or not at all.
#include "DriverFixture.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <csignal>
#include <map>
#include <set>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// The complete events of one category, in the trace's order.
std::vector<json::object> eventsOf(const json::value& trace, std::string_view category) {
    std::vector<json::object> events;
    for (const auto& event : trace.at("traceEvents").as_array()) {
        const auto& object = event.as_object();
        // The "cat" check comes first because `at` throws on a missing key. The phase is not
        // looked at, so the instant "stop" event is found here as well as the events with a
        // duration.
        if (object.contains("cat") && object.at("cat").as_string() == category) events.push_back(object);
    }
    return events;
}

// The names the metadata events give the lanes, by tid.
std::map<std::int64_t, std::string> laneNames(const json::value& trace) {
    std::map<std::int64_t, std::string> names;
    for (const auto& event : trace.at("traceEvents").as_array()) {
        const auto& object = event.as_object();
        if (object.at("ph").as_string() == "M" && object.at("name").as_string() == "thread_name") {
            names[object.at("tid").as_int64()] = std::string(object.at("args").at("name").as_string());
        }
    }
    return names;
}

// The first moment past the event, so the next one in its lane may start at exactly this value.
std::int64_t endOf(const json::object& event) { return event.at("ts").as_int64() + event.at("dur").as_int64(); }

// The target path override an import was run for, from its object file rule ("" for the default).
std::string targetOf(const ImportRecord& record) {
    const std::string& rule = record.arguments.at(2);
    const std::string head = "=/D/Build/Intermediates.noindex/P.build/";
    // What stands between the build folder and "/Objects-normal/" is the target:
    // "=/D/Build/Intermediates.noindex/P.build/T3/Objects-normal/" gives "T3". With "$1$2$3" in
    // that place the rule carries no override, and the result is "", which is also how the trace's
    // "target" gives the default.
    const std::string target = rule.substr(rule.find(head) + head.size());
    const std::string directory = target.substr(0, target.find("/Objects-normal/"));
    return directory == "$1$2$3" ? "" : directory;
}

// Holds what the driver says it did, its trace, against what the tool saw of the same run, its
// records.
class TraceTest : public DriverTest {
protected:
    json::value readTrace(const fs::path& path) const {
        // EXPECT, since ASSERT cannot be used in a function that returns a value. A missing trace
        // is recorded as a failure and an empty object returned; a file cut short makes `parse`
        // throw, which fails the test too.
        EXPECT_TRUE(fs::exists(path)) << "no trace at " << path;
        if (!fs::exists(path)) return json::object{};
        return json::parse(readFile(path));
    }

    // The names in `folder`, sorted.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // Directory order is unspecified, and the tests compare whole lists. Hidden names are
        // included, so a temporary file left in the folder shows up.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every import event against the tool's records: as many, the same targets, each with its
    // distinct stores and how it ended; each on a worker's lane, named, and never overlapping
    // another import of its lane.
    void expectImportsMatchTheToolsRuns(const json::value& trace, const std::map<std::string, json::value>& statuses) {
        const auto imports = eventsOf(trace, "import");
        const auto runs = records();
        ASSERT_EQ(imports.size(), runs.size());
        std::map<std::string, const json::object*> byTarget;
        // The map holds pointers into `imports`, which must not change while they are in use. Two
        // events for one target fall on one key, so the size check below sees them: 3 events would
        // leave 2 keys.
        for (const auto& event : imports) byTarget[std::string(event.at("args").at("target").as_string())] = &event;
        ASSERT_EQ(byTarget.size(), imports.size()) << "two events for one target";
        for (const auto& run : runs) {
            const std::string target = targetOf(run);
            SCOPED_TRACE("target \"" + target + "\"");
            // Has to come before the lookup: `operator[]` would insert a null pointer for an
            // unknown target, and that line dereferences what it gets.
            ASSERT_TRUE(byTarget.count(target));
            const json::object& event = *byTarget[target];
            EXPECT_EQ(event.at("ph").as_string(), "X");
            EXPECT_EQ(event.at("name").as_string(), target.empty() ? "(no target path override)" : target);
            // The expected count comes from the response file the tool was given, not from the
            // filelist, where a store may be listed twice.
            EXPECT_EQ(event.at("args").at("stores").as_int64(),
                      static_cast<std::int64_t>(splitLines(run.responseFile).size()));
            // A target missing from `statuses` is expected to have exited with 0. A number is an
            // exit status and a string a signal's name, as in {"T3", 2} and {"T5", "SIGKILL"}.
            const auto expected = statuses.count(target) ? statuses.at(target) : json::value(0);
            if (expected.is_string()) {
                EXPECT_TRUE(event.at("args").at("status").is_null()) << event;
                EXPECT_EQ(event.at("args").at("signal"), expected) << event;
            } else {
                EXPECT_EQ(event.at("args").at("status"), expected) << event;
                EXPECT_FALSE(event.at("args").as_object().contains("signal")) << event;
            }
        }
        expectLanesNeverOverlap(trace, imports);
    }

    void expectLanesNeverOverlap(const json::value& trace, const std::vector<json::object>& imports) {
        std::map<std::int64_t, std::vector<const json::object*>> byLane;
        for (const auto& event : imports) byLane[event.at("tid").as_int64()].push_back(&event);
        const auto names = laneNames(trace);
        for (auto& [lane, events] : byLane) {
            SCOPED_TRACE("lane " + std::to_string(lane));
            EXPECT_GE(lane, 1);
            // Ties the number in the lane's name to its tid, and so also shows that no import was
            // put on the lane named "main".
            EXPECT_EQ(names.count(lane) ? names.at(lane) : "(none)", "worker " + std::to_string(lane));
            // Once the events are sorted by start, comparing neighbours is enough: if each starts
            // at or after the end of the one before, no two overlap. After an event with ts 100
            // and dur 20, a start at 120 passes and one at 119 fails.
            std::sort(events.begin(), events.end(),
                      [](auto* a, auto* b) { return a->at("ts").as_int64() < b->at("ts").as_int64(); });
            for (std::size_t i = 1; i < events.size(); ++i) {
                EXPECT_GE(events[i]->at("ts").as_int64(), endOf(*events[i - 1])) << *events[i - 1] << *events[i];
            }
        }
    }
};

TEST_F(TraceTest, ARunThatSucceedsHasItsStepsAndEveryImport) {
    // More targets than workers, so that lanes run several imports one after another; repeated
    // stores count once; two tools fail, which the run outlives.
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "20";
    // The outcomes are keyed by store, not by target: t3.indexstore is one of T3's two stores and
    // t5.indexstore one of T5's, so those two runs fail.
    environment["FAKE_INDEX_IMPORT_OUTCOMES"] =
        writeFile(pathIn("outcomes"), "/proj/t3.indexstore\texit 2\n/proj/t5.indexstore\tsignal " + std::to_string(SIGKILL) + "\n")
            .string();
    // Stores and targets alternate, "" being the default target. It gets e twice and e2 once, so 2
    // distinct stores, and with T0 to T39 there are 41 targets.
    std::vector<std::string> lines{"e.indexstore", "", "e2.indexstore", "", "e.indexstore", ""};
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        lines.insert(lines.end(), {"t" + n + ".indexstore", "T" + n, "u" + n + ".indexstore", "T" + n});
    }
    writeFile(pathIn("DataStore/v5/records/r.idx"), "record");
    fs::permissions(recordsFolder() / "r.idx", fs::perms(0444));
    writeFile(pathIn("DataStore/v5/records/sub/s.idx"), "record");
    // s.idx keeps the mode it was written with, so of the three entries walked the repair is
    // expected to change the other two.
    fs::permissions(recordsFolder() / "sub", fs::perms(0700));
    makeFolder("out");
    environment["CORVELLE_TRACE"] = "out/trace.json"; // taken against the working directory

    const auto result = runDriverOn({filelist("list", lines)});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(splitLines(result.standardError).size(), 2u) << result; // the two warnings alone
    // The trace has a folder to itself, so a temporary file left beside it would show here.
    EXPECT_EQ(namesIn(pathIn("out")), std::vector<std::string>{"trace.json"});
    const json::value trace = readTrace(pathIn("out/trace.json"));
    ASSERT_TRUE(trace.is_object());
    expectImportsMatchTheToolsRuns(trace, {{"T3", 2}, {"T5", "SIGKILL"}});
    EXPECT_EQ(records().size(), 41u);

    const auto read = eventsOf(trace, "read");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].at("args").at("filelists"), 1);
    EXPECT_EQ(read[0].at("args").at("targets"), 41);
    const auto repair = eventsOf(trace, "repair");
    ASSERT_EQ(repair.size(), 1u);
    EXPECT_EQ(repair[0].at("args").at("walked"), 3); // r.idx, sub and sub/s.idx
    EXPECT_EQ(repair[0].at("args").at("changed"), 2);
    EXPECT_TRUE(eventsOf(trace, "guard").empty()); // no earlier run to wait for
    EXPECT_EQ(read[0].at("tid"), repair[0].at("tid"));
    EXPECT_EQ(laneNames(trace)[read[0].at("tid").as_int64()], "main");
    for (const auto& event : eventsOf(trace, "import")) {
        // The steps follow one another: reading ends before an import starts, and the imports have
        // ended before the repair starts. Equal times are allowed.
        EXPECT_GE(event.at("ts").as_int64(), endOf(read[0])) << event;
        EXPECT_LE(endOf(event), repair[0].at("ts").as_int64()) << event;
    }
    EXPECT_EQ(trace.at("otherData").at("outcome"), "succeeded");
}

TEST_F(TraceTest, ARunWhoseToolCannotStartHasItsImportsAndFails) {
    environment["INDEX_IMPORT"] = pathIn("no-such-tool").string();
    environment["CORVELLE_TRACE"] = pathIn("trace.json").string();
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T", "b.indexstore", "U"})});
    const std::string message = "cannot start " + pathIn("no-such-tool").string() + ": No such file or directory";
    EXPECT_EQ(result.exitStatus, 1);
    // The comparison is exact, so it also shows that the message is printed once although two
    // imports fail with it.
    EXPECT_EQ(result.standardError, message);
    const json::value trace = readTrace(pathIn("trace.json"));
    ASSERT_TRUE(trace.is_object());
    const auto imports = eventsOf(trace, "import");
    ASSERT_EQ(imports.size(), 2u);
    for (const auto& event : imports) {
        // A tool that cannot be started still leaves an event for its target, with a null status
        // and the reason under "error".
        EXPECT_TRUE(event.at("args").at("status").is_null()) << event;
        EXPECT_EQ(event.at("args").at("error"), json::value(message)) << event;
        EXPECT_EQ(event.at("args").at("stores"), 1) << event;
    }
    EXPECT_EQ(eventsOf(trace, "read").size(), 1u);
    EXPECT_TRUE(eventsOf(trace, "repair").empty()); // no repair after a failed import
    EXPECT_EQ(trace.at("otherData").at("outcome"), json::value("failed: " + message));
}

TEST_F(TraceTest, AStoppedRunWritesItsTraceAndTheRunThatStoppedItHasItsWait) {
    // The earlier run's tools would run a minute; the later run stops it (SIGTERM, passed on to
    // the tools), waits for it, and imports.
    Environment earlierEnvironment = environment;
    earlierEnvironment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "60000";
    // The later run records into the fixture's own folder. Keeping these records apart leaves that
    // run's alone for the last check, which compares their number with the trace's imports.
    earlierEnvironment["FAKE_INDEX_IMPORT_RECORD_DIR"] = makeFolder("earlier-records").string();
    earlierEnvironment["CORVELLE_TRACE"] = pathIn("earlier.json").string();
    auto earlier = startProgram(CORVELLE_PATH, {"/execroot", filelist("list", {"a.indexstore", "T", "b.indexstore", "U"}).string()},
                                earlierEnvironment);
    const fs::path running = pathIn("earlier-records/running");
    // Both tools must be running before the later run starts, or the stop could come before an
    // import and its event would be missing below. `exists` is asked first because iterating over
    // a missing folder throws.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(running) && std::distance(fs::directory_iterator(running), {}) == 2; }));

    environment["CORVELLE_TRACE"] = pathIn("later.json").string();
    const auto later = runDriverOn({filelist("later-list", {"c.indexstore", "V"})});
    EXPECT_TRUE(later.succeeded()) << later;
    const auto stopped = earlier.wait();
    // The run has to end by the signal itself, not by an exit status that stands for it, and still
    // have written its note and trace before that.
    EXPECT_FALSE(stopped.exited) << stopped;
    EXPECT_EQ(stopped.signal, SIGTERM) << stopped;
    EXPECT_EQ(stopped.standardError, "note: index import stopped by SIGTERM\n") << stopped;

    const json::value earlierTrace = readTrace(pathIn("earlier.json"));
    ASSERT_TRUE(earlierTrace.is_object());
    const auto imports = eventsOf(earlierTrace, "import");
    std::set<std::string> targets;
    for (const auto& event : imports) {
        targets.insert(std::string(event.at("args").at("target").as_string()));
        EXPECT_EQ(event.at("args").at("stores"), 1) << event;
        EXPECT_TRUE(event.at("args").at("status").is_null()) << event;
        EXPECT_EQ(event.at("args").at("signal"), "SIGTERM") << event;
    }
    EXPECT_EQ(targets, (std::set<std::string>{"T", "U"}));
    expectLanesNeverOverlap(earlierTrace, imports);
    const auto stop = eventsOf(earlierTrace, "stop");
    ASSERT_EQ(stop.size(), 1u);
    // "i" is the trace format's phase for an instant event, which has a time but no duration.
    EXPECT_EQ(stop[0].at("ph"), "i");
    EXPECT_TRUE(eventsOf(earlierTrace, "repair").empty());
    EXPECT_EQ(earlierTrace.at("otherData").at("outcome"), "stopped by SIGTERM");

    const json::value laterTrace = readTrace(pathIn("later.json"));
    ASSERT_TRUE(laterTrace.is_object());
    const auto guard = eventsOf(laterTrace, "guard");
    ASSERT_EQ(guard.size(), 1u);
    EXPECT_EQ(guard[0].at("args").at("pid"), earlier.pid());
    const auto read = eventsOf(laterTrace, "read");
    ASSERT_EQ(read.size(), 1u);
    // The filelists are read after the wait, when the earlier run has gone.
    EXPECT_LE(endOf(guard[0]), read[0].at("ts").as_int64());
    expectImportsMatchTheToolsRuns(laterTrace, {});
    EXPECT_EQ(laterTrace.at("otherData").at("outcome"), "succeeded");
}

TEST_F(TraceTest, AnEmptySettingAsksForNone) {
    // Taken as a path, "" would be the working directory, and writing there would be warned of.
    environment["CORVELLE_TRACE"] = "";
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(result.standardError, "");
}

struct UnwritableCase {
    const char* name;
    const char* path;      // inside the test's folder
    const char* reason;    // the platform's words
    bool toolStarts;       // the run succeeds; otherwise it fails as it would without a trace
};

// gtest finds this by argument-dependent lookup and prints the case's name in its messages;
// without it, it would print the struct's raw bytes.
void PrintTo(const UnwritableCase& unwritable, std::ostream* stream) { *stream << unwritable.name; }

// TraceTest is a test fixture already, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class UnwritableTraceTest : public TraceTest, public testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTraceTest, IsOneWarningAndTheStatusStays) {
    const auto& c = GetParam();
    // Made in every case but met by "AFolderInTheWay" alone: a folder already has the trace's
    // name, so no file can be put there.
    makeFolder("is-a-folder/trace.json");
    const fs::path path = pathIn(c.path);
    environment["CORVELLE_TRACE"] = path.string();
    if (!c.toolStarts) environment["INDEX_IMPORT"] = pathIn("no-such-tool").string();
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    const std::string warning = "warning: cannot write the trace \"" + path.string() + "\": " + c.reason + "\n";
    if (c.toolStarts) {
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_EQ(result.standardError, warning);
    } else {
        EXPECT_EQ(result.exitStatus, 1) << result;
        // The warning comes before the failure's own message, and the failure still decides the
        // exit status.
        EXPECT_EQ(result.standardError,
                  warning + "cannot start " + pathIn("no-such-tool").string() + ": No such file or directory");
    }
    // A missing parent has nothing to list. Where there is one, the "trace.json" found in it is
    // the folder made above.
    if (fs::is_directory(path.parent_path())) { // nothing left beside it
        EXPECT_EQ(namesIn(path.parent_path()), std::vector<std::string>{"trace.json"});
    }
    EXPECT_FALSE(fs::exists(pidFile()));
}

// The last argument turns each case's name into part of its test's name, which gtest requires to
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, UnwritableTraceTest,
    testing::Values(UnwritableCase{"NoFolder", "no-such-folder/trace.json", "No such file or directory", true},
                    UnwritableCase{"AFolderInTheWay", "is-a-folder/trace.json", "Is a directory", true},
                    UnwritableCase{"NoFolderAfterAFailure", "no-such-folder/trace.json", "No such file or directory",
                                   false}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace EndToEnd
