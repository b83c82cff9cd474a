// The driver when its filelist cannot be read to its end: a read error, or another program cutting
// the file short while it is read, in one piece or in parts on the workers. Every such run ends
// as any failure does: status 1, one message naming the filelist, no pid file, no tool started.
// The faults come from the faulty-reads build (FaultyReads.cpp), which is the driver in all but
// its reads at an offset.
#include "DriverMessages.hpp"
#include "FaultHarness.hpp"

#include <functional>
#include <optional>
#include <string>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using ReadFaultTest = FaultTest;

// Pairs of lines like real ones (a store path of about 170 bytes) over ten targets, at least
// `bytes` in all.
std::string pairsOf(std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += "/s/" + std::string(150, 'p') + "/store" + std::to_string(i) + ".indexstore\nT" + std::to_string(i % 10) + "\n";
    }
    return text;
}

constexpr std::size_t kInParts = 9 * 1024 * 1024; // several parts of at least 2 MiB on any machine of several cores
constexpr std::size_t kInOnePiece = 1024 * 1024;  // a few chunks of the reads

// What a faulty read gives: the message expected for a filelist at `path` of `size` bytes.
using Expected = std::function<std::string(const fs::path& path, std::size_t size)>;

Expected readError() {
    return [](const fs::path& path, std::size_t) { return "filesystem error: cannot read: Input/output error [" + path.string() + "]"; };
}

Expected shrankTo(std::size_t to) {
    return [to](const fs::path& path, std::size_t size) {
        return lineReaderPrecondition(lineReaderLineOf("File shrank from") + 2,
                                      "\"" + path.string() + "\": File shrank from " + std::to_string(size) + " to " +
                                          std::to_string(to) + " bytes while it was read");
    };
}

// One fault: a read error past `at` bytes, or the file cut to `at` bytes by the first read that
// reaches past `when` (by default `at`).
struct Case {
    const char* name;
    std::size_t bytes;
    bool cut;
    std::size_t at;
    Expected expected;
    std::optional<std::size_t> when = std::nullopt;
};

TEST_F(ReadFaultTest, FilelistThatCannotBeReadToItsEndFailsNamingIt) {
    const Case cases[] = {
        {"read error in the first part", kInParts, false, 1000, readError()},
        {"read error halfway, in a later part", kInParts, false, kInParts / 2, readError()},
        {"read error in the last line", kInParts, false, kInParts - 10, readError()},
        {"read error in one piece", kInOnePiece, false, 300'000, readError()},
        {"cut to half, in parts", kInParts, true, kInParts / 2, shrankTo(kInParts / 2)},
        // Past the reads that find where the parts begin: the cut comes while the parts are read.
        {"cut to nothing, in parts", kInParts, true, 0, shrankTo(0), kInParts - 1},
        {"cut after the first chunk, in one piece", kInOnePiece, true, 300'000, shrankTo(300'000)},
        {"cut to nothing, in one piece", kInOnePiece, true, 0, shrankTo(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path list = writeFile(pathIn("list"), pairsOf(c.bytes));
        const std::size_t size = fs::file_size(list);
        Environment faulty = environment;
        if (c.cut) {
            faulty["FAULTY_READS_CUT"] = list.string();
            faulty["FAULTY_READS_CUT_TO"] = std::to_string(c.at);
            if (c.when) faulty["FAULTY_READS_CUT_AT"] = std::to_string(*c.when);
        } else {
            faulty["FAULTY_READS_FAIL_PAST"] = std::to_string(c.at);
        }

        const auto result = runProgram(FAULTY_READS_CORVELLE_PATH, {"/execroot", list.string()}, faulty);
        EXPECT_EQ(result.exitStatus, 1) << result;
        EXPECT_EQ(result.standardError, c.expected(list, size));
        EXPECT_FALSE(fs::exists(pidFile()));
        EXPECT_TRUE(records().empty()) << "a tool was started";
        EXPECT_TRUE(scratchFiles().empty());
    }
}

TEST_F(ReadFaultTest, FilelistCutShortWhileItsImportsRunFailsTheRunNamingIt) {
    // The stores' paths are kept as views into the mapped filelist, and read again by each
    // import: imports that start after the cut see it, and the run fails as for a cut during the
    // read, with no crash and no response file of the cut bytes given to a tool. More targets
    // than any machine here has cores, so that imports start after the first tools were let go.
    constexpr std::size_t kTargets = 64;
    std::string text;
    for (std::size_t store = 0; store < 100; ++store) {
        for (std::size_t target = 0; target < kTargets; ++target) {
            text += "/s/" + std::string(100, 'p') + std::to_string(store) + ".indexstore\nT" + std::to_string(target) + "\n";
        }
    }
    const fs::path list = writeFile(pathIn("list"), text);
    const ToolRelease release(pathIn("release"));
    environment["FAKE_INDEX_IMPORT_WAIT_FOR"] = release.path().string();
    auto run = startProgram(CORVELLE_PATH, {"/execroot", list.string()}, environment);
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ignored;
        return fs::exists(pathIn("records/running"), ignored) && !fs::is_empty(pathIn("records/running"), ignored);
    })) << "no tool started";
    fs::resize_file(list, 0);
    release.now();

    const auto result = run.wait();
    EXPECT_EQ(result.exitStatus, 1) << result;
    EXPECT_EQ(result.standardError, shrankTo(0)(list, text.size()));
    EXPECT_LT(records().size(), kTargets);
    for (const auto& record : records()) EXPECT_EQ(record.responseFile.find('\0'), std::string::npos);
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_TRUE(scratchFiles().empty());
}

TEST_F(ReadFaultTest, FaultyReadsBuildReadsAsTheDriverWithoutItsSettings) {
    // The cases above fail because of their faults, not because of the build.
    const fs::path list = writeFile(pathIn("list"), pairsOf(kInParts));
    const auto result = runProgram(FAULTY_READS_CORVELLE_PATH, {"/execroot", list.string()}, environment);
    ASSERT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(records().size(), 10u);
}

} // namespace
} // namespace EndToEnd
