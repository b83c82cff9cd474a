// The driver run as Xcode runs it: its messages and statuses, the build settings it requires at
// each step, the grouping of filelists into one import per target, and failures of the tool.
#include "DriverFixture.hpp"
#include "DriverMessages.hpp"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Takes a copy, so the caller's lines keep their order; used where the order of stores is not what
// is being tested.
std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

using DriverRunTest = DriverTest;

TEST_F(DriverRunTest, NoArgumentsIsAPreconditionFailureAfterOBJROOT) {
    auto result = runDriver({});
    EXPECT_EQ(result.exitStatus, 1);
    // The expected text carries a line of the driver's source, looked up by the code found there,
    // so it follows the driver when lines move.
    EXPECT_EQ(result.standardError,
              precondition(driverLineOf("\"Not enough arguments"), "Not enough arguments, expected path to execution root"));
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(fs::exists(pidFile()));

    // Now two things are wrong at once, and the message shows which is checked first: OBJROOT,
    // then the arguments.
    environment.erase("OBJROOT");
    result = runDriver({});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, precondition(driverLineOf("getEnvironmentVariable(\"OBJROOT\")"),
                                                 "Environment variable \"OBJROOT\" not set"));
}

TEST_F(DriverRunTest, OnlyTheExecutionRootNeedsNothingButOBJROOT) {
    // A made-up process id, there to show whether the run touches the file.
    writeFile(pathIn("obj/corvelle.pid"), "999999");
    // Replaces the whole environment, so a run that read another build setting would fail here.
    environment = {{"OBJROOT", pathIn("obj").string()}};
    const auto result = runDriver({"/execroot"});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(readFile(pidFile()), "999999"); // neither read nor replaced
}

TEST_F(DriverRunTest, EveryBuildSettingIsRequiredAtItsStep) {
    const auto list = filelist("list", {"a.indexstore", "T"});
    struct Case {
        std::string variable;
        std::string xcodeVersion;
    };
    // The version decides which of the two tool variables is read, so LEGACY_INDEX_IMPORT can only
    // be missed under 1620 and INDEX_IMPORT only under 1630.
    const Case cases[] = {
        {"OBJROOT", "1630"},          {"PROJECT_DIR", "1630"},    {"INDEX_DATA_STORE_DIR", "1630"},
        {"PROJECT_TEMP_DIR", "1630"}, {"ACTION", "1630"},         {"ARCHS", "1630"},
        {"DEVELOPER_DIR", "1630"},    {"SRCROOT", "1630"},        {"XCODE_VERSION_ACTUAL", "1630"},
        {"INDEX_IMPORT", "1630"},     {"LEGACY_INDEX_IMPORT", "1620"},
    };
    // Each case starts again from this copy, because the one before left its variable empty.
    const Environment complete = environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable);
        const int line = driverLineOf("getEnvironmentVariable(\"" + c.variable + "\")");
        environment = complete;
        environment["XCODE_VERSION_ACTUAL"] = c.xcodeVersion;
        environment.erase(c.variable);
        auto result = runDriverOn({list});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, precondition(line, "Environment variable \"" + c.variable + "\" not set"));

        // Set but empty is refused at the same source line as unset, with a message of its own.
        environment[c.variable] = "";
        result = runDriverOn({list});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError,
                  precondition(line, "Environment variable \"" + c.variable + "\" is set to an empty string"));
        EXPECT_FALSE(fs::exists(pidFile()));
    }
    // None of the 22 runs, two for each of the eleven settings, got as far as starting a tool.
    EXPECT_TRUE(records().empty());
}

TEST_F(DriverRunTest, XcodeVersionSelectsTheImportToolVariable) {
    const auto list = filelist("list", {"a.indexstore", "T"});
    struct Case {
        std::string version;
        bool legacy;
    };
    const Case cases[] = {{"1620", true}, {"+1500", true}, {"1630", false}, {"16.3", false}, {"abc", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        environment["XCODE_VERSION_ACTUAL"] = c.version;
        environment[c.legacy ? "LEGACY_INDEX_IMPORT" : "INDEX_IMPORT"] = FAKE_INDEX_IMPORT_PATH;
        // The variable that should not be used names a tool that does not exist, so a wrong choice
        // fails the run instead of passing by luck.
        environment[c.legacy ? "INDEX_IMPORT" : "LEGACY_INDEX_IMPORT"] = "/nonexistent/tool";
        EXPECT_TRUE(runDriverOn({list}).succeeded());
        environment.erase(c.legacy ? "INDEX_IMPORT" : "LEGACY_INDEX_IMPORT"); // the other is never read
        EXPECT_TRUE(runDriverOn({list}).succeeded());
    }
    // Five versions, two runs each, one target per run: ten records show that the tool really ran
    // every time.
    EXPECT_EQ(records().size(), 10u);
}

TEST_F(DriverRunTest, ArchsWithoutAWordStopsTheRun) {
    // Blanks get past the check for an empty setting, so the run stops only when the first
    // architecture is looked for.
    environment["ARCHS"] = "   ";
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, precondition(driverLineOf("\"Environment variable \\\"ARCHS\\\" names no architecture\""),
                                                 "Environment variable \"ARCHS\" names no architecture"));
    EXPECT_TRUE(records().empty());
}

TEST_F(DriverRunTest, FilelistsWithoutLinesEndTheRunBeforeTheLaterSettings) {
    // OBJROOT and PROJECT_DIR stay set, since they are needed before the filelists are read.
    for (const char* variable : {"INDEX_DATA_STORE_DIR", "PROJECT_TEMP_DIR", "ACTION", "ARCHS", "DEVELOPER_DIR",
                                 "SRCROOT", "XCODE_VERSION_ACTUAL", "INDEX_IMPORT"}) {
        environment.erase(variable);
    }
    // Only a line closed by a line feed counts. The second list thus has no lines at all, rather
    // than one without a partner, and is not refused.
    const auto result = runDriverOn({writeFile(pathIn("empty1"), ""), writeFile(pathIn("empty2"), "lonely line without feed")});
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(result.standardError, "");
    EXPECT_FALSE(fs::exists(pidFile()));
    // The data store is not created either when there is nothing to import.
    EXPECT_FALSE(fs::exists(pathIn("DataStore")));
}

// The filelists are checked in the order given and the first fault ends the run: an odd list
// before a missing one reports the pairs, and a good list before a missing one does not save the
// run.
TEST_F(DriverRunTest, MissingOrMalformedFilelistsAreReportedInTurn) {
    const int missingLine = driverLineOf("\" does not exist\"");
    const int pairsLine = driverLineOf("PreconditionError(std::string(kUnpairedFilelist)");
    const std::string pairs = "indexstore filelists must contain pairs of <indexstore> <target-path-override> lines";
    const auto good = filelist("good", {"a.indexstore", "T"});
    const auto odd = filelist("odd", {"a.indexstore", "T", "b.indexstore"});
    // Two lines to the eye but one to the reader, since "T" has no line feed; the store is left
    // without its override.
    const auto unended = writeFile(pathIn("unended"), "a.indexstore\nT");
    struct Case {
        std::vector<std::string> filelists;
        std::string message;
    };
    // The bare name "missing" is reported as an absolute path, taken against the folder the driver
    // runs in.
    const Case cases[] = {
        {{pathIn("missing").string()}, precondition(missingLine, pathIn("missing").string() + " does not exist")},
        {{"missing"}, precondition(missingLine, pathIn("missing").string() + " does not exist")},
        {{good.string(), pathIn("missing").string()},
         precondition(missingLine, pathIn("missing").string() + " does not exist")},
        {{odd.string()}, precondition(pairsLine, pairs)},
        {{unended.string()}, precondition(pairsLine, pairs)},
        {{odd.string(), pathIn("missing").string()}, precondition(pairsLine, pairs)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.filelists));
        std::vector<std::string> arguments{"/execroot"};
        arguments.insert(arguments.end(), c.filelists.begin(), c.filelists.end());
        const auto result = runDriver(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, c.message);
        EXPECT_FALSE(fs::exists(pidFile()));
    }
    EXPECT_TRUE(records().empty());
}

TEST_F(DriverRunTest, NulInAFilelistLineIsRefusedNamingTheFilelistAndItsLine) {
    // An argument cannot carry a NUL: the override would be cut short into another target. Nor can
    // a line of the response file, which the tool reads as text: it would take the text before
    // the NUL for another store.
    struct Case {
        std::string text;
        std::string message; // after the filelist's path and the line
    };
    // The s suffix keeps the bytes after the NUL; a plain literal would end there. Odd lines are
    // stores and even lines overrides, which decides the wording. The last text has three lines
    // and so is unpaired too, yet the NUL is what gets reported.
    const Case cases[] = {
        {"a.indexstore\nT\nb.indexstore\nU\0x\nc.indexstore\nV\n"s, "line 4: a target path override cannot hold a NUL byte"},
        {"a.indexstore\nT\nb.index\0store\nU\nc.indexstore\nV\n"s, "line 3: an index store path cannot hold a NUL byte"},
        {"a.indexstore\nT\n\0\n"s, "line 3: an index store path cannot hold a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The search text starts at the first colon, because the line number before it is known
        // only at run time and cannot be found in the source.
        const int nulLine = driverLineOf(c.message.substr(c.message.find(':')));
        const auto list = writeFile(pathIn("nul"), c.text);
        const auto result = runDriverOn({list});
        EXPECT_EQ(result.exitStatus, 1);
        // The reported source line is the one just below the text that was searched for.
        EXPECT_EQ(result.standardError, precondition(nulLine + 1, "\"" + list.string() + "\": " + c.message));
        EXPECT_TRUE(records().empty());
        EXPECT_FALSE(fs::exists(pidFile()));
    }
}

TEST_F(DriverRunTest, UnreadableFilelistsReportTheReaderError) {
    // The byte FF occurs nowhere in valid UTF-8. The error comes from the line reader, so its
    // source line is looked up there and not in the driver.
    const auto invalid = writeFile(pathIn("invalid"), "a.indexstore\nT\nbad\xFF\nU\n");
    auto result = runDriverOn({invalid});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, lineReaderPrecondition(lineReaderLineOf("\": Invalid (non-UTF8) data\""),
                                                           "\"" + invalid.string() + "\": Invalid (non-UTF8) data"));

    // A folder passes the check that the path exists and fails only when it is read.
    result = runDriverOn({makeFolder("folder")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "filesystem error: cannot read: Is a directory [" + pathIn("folder").string() + "]");

    // Whether it exists cannot even be found out.
    fs::create_symlink(pathIn("loop-b"), pathIn("loop-a"));
    // Each link points at the other, so following them never ends. The system's error is reported,
    // not "does not exist", which would claim more than is known.
    fs::create_symlink(pathIn("loop-a"), pathIn("loop-b"));
    result = runDriverOn({pathIn("loop-a")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "filesystem error: status: Too many levels of symbolic links [" + pathIn("loop-a").string() + "]");
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(fs::exists(pidFile()));
}

TEST_F(DriverRunTest, GroupsIndexStoresByTargetPathOverride) {
    // T is given a twice here and once more in the second list, but must import it once; shared
    // belongs to both T and U.
    const auto first = writeFile(pathIn("first"), "/s/a.indexstore\nT\n/s/b.indexstore\nU\n/s/a.indexstore\nT\n"
                                          "/s/shared.indexstore\nT\n/s/c.indexstore\n\n");
    // The carriage return stays part of the store and of the override, as only the line feed ends
    // a line. The last line has none and is dropped, which keeps the lines paired.
    const auto second = writeFile(pathIn("second"), "/s/d.indexstore\nT\n/s/shared.indexstore\nU\n/s/a.indexstore\nT\n"
                                            "/s/crlf.indexstore\r\nV\r\n/s/ignored.indexstore");
    const auto result = runDriverOn({first, second});
    ASSERT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");

    std::map<std::string, std::vector<std::string>> responseByObjectDirectory;
    for (const auto& record : records()) {
        ASSERT_EQ(record.arguments.size(), 15u);
        const std::string& objectRule = record.arguments[2];
        // The text searched for is 40 characters long, so adding 40 lands on the first character
        // of the target's folder; the next line cuts it off before "/Objects-normal/".
        const std::string target = objectRule.substr(objectRule.find("=/D/Build/Intermediates.noindex/P.build/") + 40);
        responseByObjectDirectory[target.substr(0, target.find("/Objects-normal/"))] =
            sorted(splitLines(record.responseFile));
    }
    // Groups reach across both filelists: five lines name T, and three distinct stores remain. The
    // double slash comes from putting an absolute store path after a prefix that already ends in a
    // slash.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"T", {"/proj//s/a.indexstore", "/proj//s/d.indexstore", "/proj//s/shared.indexstore"}},
        {"U", {"/proj//s/b.indexstore", "/proj//s/shared.indexstore"}},
        {"V\r", {"/proj//s/crlf.indexstore\r"}},
        {"$1$2$3", {"/proj//s/c.indexstore"}}, // the empty override selects the default directory
    };
    EXPECT_EQ(responseByObjectDirectory, expected);
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_FALSE(fs::exists(pidFile()));
}

TEST_F(DriverRunTest, ToolThatCannotStartFailsOnceAfterAllImportsEnded) {
    environment["INDEX_IMPORT"] = pathIn("no-such-tool").string();
    writeFile(pathIn("DataStore/v5/records/r.idx"), "record");
    // A read-only record shows afterwards whether the run changed the modes in the store.
    fs::permissions(recordsFolder() / "r.idx", fs::perms(0444));
    // With two targets two imports can fail, yet the message must appear only once.
    for (const auto& lines : std::vector<std::vector<std::string>>{{"a.indexstore", "T"},
                                                                   {"a.indexstore", "T", "b.indexstore", "U"}}) {
        const auto result = runDriverOn({filelist("list", lines)});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError,
                  "cannot start " + pathIn("no-such-tool").string() + ": No such file or directory");
        EXPECT_TRUE(scratchFiles().empty());
        EXPECT_FALSE(fs::exists(pidFile()));
        EXPECT_EQ(modeOf(recordsFolder() / "r.idx"), 0444u); // no repair after a failed import
    }
}

TEST_F(DriverRunTest, ResponseFileThatCannotBeWrittenFailsWithThePath) {
    environment["TMPDIR"] = pathIn("no-such-folder").string();
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    EXPECT_EQ(result.exitStatus, 1);
    // The file's name differs from run to run, so it is taken from the message itself; the folder
    // and the wording around it are what is compared.
    EXPECT_EQ(result.standardError,
              "filesystem error: cannot write: No such file or directory [" +
                  responseFileNamedIn(result.standardError, pathIn("no-such-folder")) + "]");
    EXPECT_TRUE(records().empty());
}

TEST_F(DriverRunTest, ResponseFilePathIsAbsoluteAndCleanForARelativeOrSlashEndedTemporaryFolder) {
    const auto list = filelist("list", {"a.indexstore", "T"});
    for (const std::string& tmpdir : std::vector<std::string>{"tmp", "tmp/", "./tmp//", pathIn("tmp").string() + "///"}) {
        SCOPED_TRACE(tmpdir);
        environment["TMPDIR"] = tmpdir;
        // Records of the previous spelling would otherwise be counted with this run's.
        fs::remove_all(pathIn("records"));
        fs::create_directory(pathIn("records"));
        const auto result = runDriverOn({list}); // in the test's folder, which holds "tmp"
        ASSERT_TRUE(result.succeeded()) << result;
        const auto recorded = records();
        ASSERT_EQ(recorded.size(), 1u);
        // The response file is the next to last argument, marked by "@"; the data store comes
        // last.
        const std::string& response = recorded[0].arguments[recorded[0].arguments.size() - 2];
        const std::string prefix = "@" + pathIn("tmp").string() + "/";
        EXPECT_EQ(response.substr(0, prefix.size()), prefix);
        // After the folder and one slash come exactly 36 characters of file name, so no "./" or
        // doubled slash from TMPDIR can have survived.
        EXPECT_EQ(response.size(), prefix.size() + 36) << response;
        EXPECT_EQ(recorded[0].responseFile, "/proj/a.indexstore\n");
        EXPECT_TRUE(scratchFiles().empty());
    }
}

TEST_F(DriverRunTest, RecordsFolderIsCreatedWithItsParents) {
    // Relative, ending in a slash, and with no part of it there yet.
    environment["INDEX_DATA_STORE_DIR"] = "nested/store/";
    const auto result = runDriverOn({filelist("list", {"a.indexstore", "T"})});
    ASSERT_TRUE(result.succeeded()) << result;
    EXPECT_TRUE(fs::is_directory(pathIn("nested/store/v5/records")));
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), 1u);
    // The tool is given the absolute path without the trailing slash, so it does not depend on its
    // own working directory.
    EXPECT_EQ(recorded[0].arguments.back(), pathIn("nested/store").string());
}

TEST_F(DriverRunTest, RecordsFolderThatCannotBeCreatedFailsNamingItBeforeAnyToolRuns) {
    const auto list = filelist("list", {"a.indexstore", "T"});
    // The first store is a folder whose "v5" is a file; the second store is itself a file.
    // Creating folders below either one fails.
    writeFile(pathIn("files/v5"), "a file where a folder should be");
    writeFile(pathIn("files/records"), "a file where the records folder should be");
    struct Case {
        std::string store;
        std::string records;
        std::string reason;
    };
    const Case cases[] = {
        {pathIn("files").string(), pathIn("files/v5/records").string(), "Not a directory"},
        {pathIn("files/records").string(), pathIn("files/records/v5/records").string(), "Not a directory"},
        {"/" + std::string(300, 's'), "/" + std::string(300, 's') + "/v5/records", "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        environment["INDEX_DATA_STORE_DIR"] = c.store;
        const auto result = runDriverOn({list});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError,
                  "filesystem error: cannot create directories: " + c.reason + " [" + c.records + "]");
        EXPECT_FALSE(fs::exists(pidFile()));
    }
    EXPECT_TRUE(records().empty());
}

TEST_F(DriverRunTest, AtMostOneToolPerCoreRunsAtATime) {
    // The library may answer 0 when it cannot tell the number of cores.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::string> lines;
    // More than two full rounds of work: with 4 cores, 9 targets, so the limit is really reached.
    const unsigned targets = cores * 2 + 1;
    for (unsigned i = 0; i < targets; ++i) {
        lines.push_back("store" + std::to_string(i));
        lines.push_back("Target" + std::to_string(i));
    }
    // Keeps each tool alive long enough to overlap with the others.
    environment["FAKE_INDEX_IMPORT_SLEEP_MS"] = "100";
    const auto result = runDriverOn({filelist("list", lines)});
    ASSERT_TRUE(result.succeeded()) << result;
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), targets);
    int most = 0;
    for (const auto& record : recorded) most = std::max(most, record.concurrency);
    EXPECT_LE(most, static_cast<int>(cores));
    // On a single core nothing can overlap, so there the lower bound is 1.
    EXPECT_GE(most, std::min(2, static_cast<int>(cores))); // the imports really ran side by side
    EXPECT_TRUE(scratchFiles().empty());
}

#if defined(__linux__)
// The calling thread, and so the programs it starts, limited to one of the cores it may use.
class OneCore {
public:
    // The old set is read before it is changed, both to restore it later and to choose from it:
    // core 0 may not be among those allowed. The outcome is kept, since a system can refuse the
    // change.
    OneCore() {
        ::sched_getaffinity(0, sizeof previous_, &previous_);
        int first = 0;
        while (!CPU_ISSET(first, &previous_)) ++first;
        cpu_set_t one;
        // A new set holds arbitrary bits until it is cleared.
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        limited_ = ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    // Gives the thread its former cores back, also when the test is left early by a skip.
    ~OneCore() { ::sched_setaffinity(0, sizeof previous_, &previous_); }
    // The end of a copy would lift the limit while the first object still relied on it.
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

    explicit operator bool() const { return limited_; }

private:
    cpu_set_t previous_;
    bool limited_ = false;
};
#endif

TEST_F(DriverRunTest, ImportsStartLargestFirstOnTheCoresTheAffinityAllows) {
#if defined(__linux__)
    // Distinct stores per target: B 3, C 3, D 2, A 1 (listed five times), E 1; equal counts go by
    // the target's text. On one core the tools run one after another, in that order.
    const std::vector<std::string> lines{
        "c1", "C", "a1", "A", "b1", "B", "d1", "D", "a1", "A", "e1", "E", "c2", "C", "a1", "A", "b2", "B",
        "d2", "D", "b3", "B", "a1", "A", "c3", "C", "a1", "A",
    };
    // Declared outside the block so that it outlives the limit, which is needed only while the
    // driver runs.
    RunResult result;
    {
        const OneCore oneCore;
        if (!oneCore) GTEST_SKIP() << "the affinity cannot be set here";
        result = runDriverOn({filelist("list", lines)});
    }
    ASSERT_TRUE(result.succeeded()) << result;
    // Each entry is the first store of one import. A comes fourth because its five lines name one
    // store; counted by lines it would have led. B goes before C although C is listed first.
    EXPECT_EQ(splitLines(readFile(pathIn("records/starts"))),
              (std::vector<std::string>{"/proj/b1", "/proj/c1", "/proj/d1", "/proj/a1", "/proj/e1"}));
    const auto recorded = records();
    ASSERT_EQ(recorded.size(), 5u);
    // The number of tools follows the cores this process may use, not those the machine has;
    // otherwise several would have run at once here.
    for (const auto& record : recorded) EXPECT_EQ(record.concurrency, 1) << record.responseFile;
#else
    GTEST_SKIP() << "no CPU affinity limits a process's cores on this system";
#endif
}

} // namespace
} // namespace EndToEnd
