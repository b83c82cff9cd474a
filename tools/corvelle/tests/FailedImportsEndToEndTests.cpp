// A tool that fails for a target leaves the run successful (status 0, the repair runs) but says so:
// one "warning: " line per such target, naming its override and the status or the signal.
#include "DriverFixture.hpp"

#include <sys/resource.h>

#include <csignal>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

struct FailureCase {
    const char* name;
    std::vector<std::string> outcomes; // lines of FAKE_INDEX_IMPORT_OUTCOMES; other targets succeed
    std::vector<std::string> warnings; // the lines expected after the tools' own, in this order
};

void PrintTo(const FailureCase& failure, std::ostream* stream) { *stream << failure.name; }

std::string exitLine(const char* store, int status) {
    return std::string("/proj/") + store + "\texit " + std::to_string(status);
}
std::string signalLine(const char* store, int signalNumber) {
    return std::string("/proj/") + store + "\tsignal " + std::to_string(signalNumber);
}

const std::string kSoOutOfDate = ", so the index may be out of date for it";

class FailedImportTest : public DriverTest, public testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A tool ended by SIGABRT would leave a core file, which nothing here wants.
        const struct rlimit noCore {0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    }
};

TEST_P(FailedImportTest, EachFailedTargetIsOneWarningAndTheRunSucceeds) {
    std::string outcomes;
    for (const auto& line : GetParam().outcomes) outcomes += line + "\n";
    environment["FAKE_INDEX_IMPORT_OUTCOMES"] = writeFile(pathIn("outcomes"), outcomes).string();
    environment["FAKE_INDEX_IMPORT_STDERR"] = "tool says hello\n";
    writeFile(pathIn("DataStore/v5/records/r.idx"), "record");
    fs::permissions(recordsFolder() / "r.idx", fs::perms(0444));

    const auto result =
        runDriverOn({filelist("list", {"a.indexstore", "T", "b.indexstore", "U", "c.indexstore", ""})});
    EXPECT_TRUE(result.succeeded()) << result;
    // The tools' own messages pass through; then, once every import has ended, each warning is a
    // whole line of its own, in the order of the targets' overrides.
    std::vector<std::string> expected(3, "tool says hello"); // each tool writes it before it ends
    expected.insert(expected.end(), GetParam().warnings.begin(), GetParam().warnings.end());
    EXPECT_EQ(splitLines(result.standardError), expected) << result;
    EXPECT_TRUE(result.standardError.back() == '\n') << result;
    EXPECT_EQ(records().size(), 3u);
    EXPECT_EQ(modeOf(recordsFolder() / "r.idx"), 0644u); // the repair ran
    EXPECT_TRUE(scratchFiles().empty());
    EXPECT_FALSE(fs::exists(pidFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedImportTest,
    testing::Values(
        FailureCase{"EveryToolSucceeds", {}, {}},
        FailureCase{"AStatus",
                    {exitLine("a.indexstore", 1)},
                    {"warning: index import for \"T\" failed: the index import tool exited with status 1" +
                     kSoOutOfDate}},
        FailureCase{"ASignalWithoutAnOverride",
                    {signalLine("c.indexstore", SIGKILL)},
                    {"warning: index import for (no target path override) failed: the index import tool was "
                     "ended by SIGKILL" +
                     kSoOutOfDate}},
        FailureCase{"EveryTargetAtOnce",
                    {exitLine("a.indexstore", 255), signalLine("b.indexstore", SIGABRT), exitLine("c.indexstore", 3)},
                    {"warning: index import for (no target path override) failed: the index import tool exited "
                     "with status 3" +
                         kSoOutOfDate,
                     "warning: index import for \"T\" failed: the index import tool exited with status 255" +
                         kSoOutOfDate,
                     "warning: index import for \"U\" failed: the index import tool was ended by SIGABRT" +
                         kSoOutOfDate}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace EndToEnd
