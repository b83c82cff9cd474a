// The driver under an address-space limit: wherever memory runs out (reading the filelist in parts,
// making a worker or the stop signals' thread, an import, the repair), the run ends as any failure
// does, with one message of its own words, its pid file removed and no response file left; never
// by abort() from a failure left in a thread, never with a bare std::bad_alloc.
#include "FaultHarness.hpp"

#include <cmath>
#include <string>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;
using MemoryLimitTest = FaultTest;

constexpr std::size_t kKilobyte = 1024;

// A filelist of 9 MiB (read in parts on a machine of several cores) over 30 targets.
fs::path filelistInParts(const fs::path& path) {
    std::string text;
    for (std::size_t i = 0; text.size() < 9 * kKilobyte * kKilobyte; ++i) {
        text += "/s/" + std::string(150, 'f') + "/store" + std::to_string(i) + ".indexstore\nT" + std::to_string(i % 30) + "\n";
    }
    writeFile(path, text);
    return path;
}

// Texts that say nothing of what failed: the C++ library's own, or the platform's reason alone.
bool saysNothing(const std::string& message) {
    return message.empty() || message == "std::bad_alloc" || message.find("terminate called") != std::string::npos ||
           message == "Cannot allocate memory" || message == "Resource temporarily unavailable";
}

TEST_F(MemoryLimitTest, UnderAnyAddressSpaceLimitARunEndsWithOneMessageOfItsOwn) {
    if (!Faults::kPeakMemoryIsMeaningful) GTEST_SKIP() << "a sanitizer needs more address space than the limits";
    const fs::path list = filelistInParts(pathIn("list"));
    // The stand-in tool records nothing, so that it needs little memory and writes nothing to the
    // standard error it shares with the driver.
    environment.erase("FAKE_INDEX_IMPORT_RECORD_DIR");
    // From 8 MiB to 320 MiB: memory runs out reading, then making threads (8 MiB of address space
    // for each stack), then importing; above, the run succeeds.
    for (double kilobytes = 8 * 1024; kilobytes <= 320 * 1024; kilobytes *= 1.17) {
        const long limit = std::lround(kilobytes);
        SCOPED_TRACE(std::to_string(limit) + " KiB");
        const auto run = runDriverMeasured({"/execroot", list.string()}, limit);
        EXPECT_TRUE(run.result.exited) << run.result;
        if (!run.result.succeeded()) {
            EXPECT_EQ(run.result.exitStatus, 1) << run.result;
            EXPECT_FALSE(saysNothing(run.result.standardError)) << run.result;
        }
        EXPECT_FALSE(fs::exists(pidFile()));
        EXPECT_TRUE(scratchFiles().empty());
    }
}

TEST_F(MemoryLimitTest, MemoryRunningOutInAnImportNamesItsTarget) {
    if (!Faults::kPeakMemoryIsMeaningful) GTEST_SKIP() << "a sanitizer needs more address space than the limit";
    // Each store's line in the response file begins with PROJECT_DIR: 100 KB times 1,000 stores is a
    // text of 100 MB, far more than the limit leaves, while the filelist itself is small.
    environment["PROJECT_DIR"] = "/" + std::string(100 * kKilobyte, 'p');
    struct Case {
        std::string target;
        std::string message;
    };
    const Case cases[] = {
        {"T", "out of memory while importing the index stores of target \"T\""},
        {"", "out of memory while importing the index stores without a target path override"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> lines;
        for (int i = 0; i < 1000; ++i) {
            lines.push_back("s/store" + std::to_string(i) + ".indexstore");
            lines.push_back(c.target);
        }
        const auto run = runDriverMeasured({"/execroot", filelist("list", lines).string()}, 64 * 1024);
        EXPECT_EQ(run.result.exitStatus, 1) << run.result;
        EXPECT_EQ(run.result.standardError, c.message);
        EXPECT_TRUE(records().empty()) << "a tool was started";
        EXPECT_FALSE(fs::exists(pidFile()));
        EXPECT_TRUE(scratchFiles().empty());
    }
}

} // namespace
} // namespace EndToEnd
