// Response files written ahead: each target's file is written once, by whoever comes first, handed
// to the target's importer, removed with it; a failure ahead is the importer's; a stop waits for it.
#include "PreparedImports.hpp"

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// TMPDIR set to a folder of the test's for the object's life, the previous value restored after.
class TemporaryDirectorySetting {
public:
    explicit TemporaryDirectorySetting(const fs::path& folder) {
        // The value is copied into a string before setenv runs, since the pointer getenv returns
        // may no longer hold the old value once the variable changes.
        if (const char* saved = std::getenv("TMPDIR")) previous_ = saved;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryDirectorySetting() {
        // previous_ stays empty when TMPDIR was unset, and the variable is then removed again
        // rather than left behind as an empty string.
        if (previous_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", previous_.c_str(), 1);
        }
    }

private:
    std::string previous_;
};

// Returns contents, not names, in the unspecified order of the directory iterator. Comparing the
// result with a one-element vector therefore checks both that there is exactly one file and what
// it holds.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path());
        texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return texts;
}

// The prefix goes before each store's path, so "a" is written as the line "/proj/a".
Corvelle::RunConfiguration configuration() {
    Corvelle::RunConfiguration configuration;
    configuration.projectDirPrefix = "/proj/";
    configuration.indexImport = "/bin/true";
    return configuration;
}

TEST(PreparedImportsTest, AFileWrittenAheadIsWrittenOnceAndHandedToItsImporter) {
    const testsupport::TemporaryFolder folder;
    // Declared after folder, so it is destroyed first: TMPDIR has its old value back before the
    // folder's destructor runs.
    const TemporaryDirectorySetting tmpdir(folder.path());
    Corvelle::IndexStoresByTarget map;
    map["A"].add("a");
    map["B"].add("b");
    map["B"].add("b");
    const auto settings = configuration();
    Corvelle::RunningImports running;
    Corvelle::PreparedImports prepared(settings, running);

    auto& b = *map.find("B");
    prepared.prepareAhead(b);
    prepared.prepareAhead(b);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"/proj/b\n"}) << "written once, repeats dropped";
    {
        // The braces set the import's lifetime: the file must still exist while taken lives and be
        // gone once it is destroyed.
        const auto taken = prepared.take(b);
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"/proj/b\n"}) << "no second file for the importer";
    }
    EXPECT_TRUE(filesIn(folder.path()).empty()) << "removed with the import";

    {
        const auto taken = prepared.take(*map.find("A")); // nobody wrote it ahead: written now
        EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"/proj/a\n"});
    }
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

TEST(PreparedImportsTest, AFailureToWriteAheadIsThrownToTheImporter) {
    const testsupport::TemporaryFolder folder;
    // Nothing creates "missing", so a response file cannot be written there.
    const TemporaryDirectorySetting tmpdir(folder / "missing");
    Corvelle::IndexStoresByTarget map;
    map["A"].add("a");
    const auto settings = configuration();
    Corvelle::RunningImports running;
    Corvelle::PreparedImports prepared(settings, running);

    prepared.prepareAhead(*map.begin()); // does not throw
    EXPECT_THROW(prepared.take(*map.begin()), fs::filesystem_error);
}

TEST(PreparedImportsTest, AStopWaitsUntilAFileWrittenAheadIsGone) {
    const testsupport::TemporaryFolder folder;
    const TemporaryDirectorySetting tmpdir(folder.path());
    Corvelle::IndexStoresByTarget map;
    map["A"].add("a");
    const auto settings = configuration();
    Corvelle::RunningImports running;
    Corvelle::PreparedImports prepared(settings, running);

    prepared.prepareAhead(*map.begin());
    // stop blocks while the prepared file exists, so it needs a thread of its own; launch::async
    // rules out a deferred call, for which wait_for would never report timeout.
    auto stopped = std::async(std::launch::async, [&running] { running.stop(SIGTERM); });
    // A timeout is the passing result here, so a slow start of the thread cannot fail the check.
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    auto taken = prepared.take(*map.begin());
    taken->run(settings, std::nullopt); // a stopping run starts no tool
    // Destroying the import removes its file, which lets stop return; the wait below relies on
    // this coming first.
    taken.reset();
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(filesIn(folder.path()).empty());
}

} // namespace
