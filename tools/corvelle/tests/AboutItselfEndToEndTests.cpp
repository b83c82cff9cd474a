// The real driver asked about itself: "--version", "--help" and "-h" answer on standard output with
// no build setting set and nothing touched, and only as the sole argument.
#include "ChildRun.hpp"
#include "DriverFixture.hpp"

#include <algorithm>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

const std::string kVersionLine = "corvelle " CORVELLE_VERSION "\n";

// Every entry below `folder`, a file with its size and modification time, to show that a run left
// it as it was. A folder's own time is not compared: ThreadSanitizer's runtime makes and removes a
// scratch file in TMPDIR.
std::vector<std::string> snapshot(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) {
            entries.push_back(entry.path().string() + "/");
            continue;
        }
        entries.push_back(entry.path().string() + " " + std::to_string(entry.file_size()) + " " +
                          // libc++ counts file times in a 128-bit integer, which to_string does not take.
                          std::to_string(static_cast<long long>(entry.last_write_time().time_since_epoch().count())));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

using AboutItselfTest = DriverTest;

TEST_F(AboutItselfTest, VersionAndHelpAnswerWithoutAnyBuildSettingAndTouchNothing) {
    writeFile(pathIn("obj/corvelle.pid"), "999999"); // a stale record that a run would replace
    struct Case {
        std::string request;
        std::vector<std::string> mustHold; // the whole output for the version
    };
    const Case cases[] = {
        {"--version", {kVersionLine}},
        {"--help", {"usage: corvelle EXECUTION_ROOT [FILELIST...]\n", "EXECUTION_ROOT  ", "FILELIST  ", "man corvelle\n"}},
        {"-h", {"usage: corvelle EXECUTION_ROOT [FILELIST...]\n", "EXECUTION_ROOT  ", "FILELIST  ", "man corvelle\n"}},
    };
    const Environment settings[] = {{}, environment};
    for (const auto& c : cases) {
        for (const auto& setting : settings) {
            SCOPED_TRACE(c.request + (setting.empty() ? " without build settings" : " with every build setting"));
            const auto before = snapshot(temporaryFolder());
            const auto result = runProgram(CORVELLE_PATH, {c.request}, setting);
            EXPECT_TRUE(result.succeeded()) << result;
            EXPECT_EQ(result.standardError, "");
            if (c.request == "--version") {
                EXPECT_EQ(result.standardOutput, kVersionLine);
            } else {
                EXPECT_EQ(result.standardOutput.rfind(c.mustHold.front(), 0), 0u) << result;
                for (const auto& text : c.mustHold) EXPECT_NE(result.standardOutput.find(text), std::string::npos) << text;
            }
            EXPECT_EQ(snapshot(temporaryFolder()), before);
            EXPECT_EQ(readFile(pidFile()), "999999");
        }
    }
    EXPECT_TRUE(records().empty());
}

TEST_F(AboutItselfTest, OnlyTheSoleArgumentIsARequest) {
    // Anything else is an execution root (alone: nothing to do) or a run that reads its filelists.
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string errorHolds;
    };
    const Case cases[] = {
        {{"-V"}, 0, ""},
        {{"--Version"}, 0, ""},
        {{"-version"}, 0, ""},
        {{"-help"}, 0, ""},
        {{"--version", "--help"}, 1, pathIn("--help").string() + " does not exist"},
        {{"-h", "--version"}, 1, pathIn("--version").string() + " does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto result = runDriver(c.arguments);
        EXPECT_TRUE(result.exited) << result;
        EXPECT_EQ(result.exitStatus, c.status) << result;
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_NE(result.standardError.find(c.errorHolds), std::string::npos) << result;
        if (c.status == 0) {
            EXPECT_EQ(result.standardError, "");
        }
    }
}

TEST_F(AboutItselfTest, AnAnswerThatCannotBeWrittenFailsWithTheReason) {
    for (const char* request : {"--version", "--help"}) {
        SCOPED_TRACE(request);
        const auto result = TestSupport::runToEnd({CORVELLE_PATH, {request}}, {{}, temporaryFolder(), "/dev/full"});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, "cannot write to standard output: No space left on device");
    }
}

} // namespace
} // namespace EndToEnd
