// A GoogleTest fixture for end-to-end tests: a fresh folder per test, and real child processes
// started with an environment the test controls completely, on the shared child runs and files.
#pragma once

#include "ChildRun.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace EndToEnd {

// The complete environment of a child: nothing else reaches it, not even PATH.
using Environment = std::map<std::string, std::string>;

// The environment as a child gets it: "NAME=value" entries.
std::vector<std::string> entriesOf(const Environment& environment);

// The shared child runs, files and polling, by their short names in these tests.
using TestSupport::BackgroundProcess;
using TestSupport::readFile;
using TestSupport::readFileIfPresent;
using TestSupport::RunResult;
using TestSupport::waitUntil;
using TestSupport::writeFile;

// The fixture: each test gets its own temporary folder, removed after the test.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& temporaryFolder() const { return folder_->path(); }

    // A path inside the temporary folder (nothing is created).
    std::filesystem::path pathIn(const std::filesystem::path& relative) const { return folder_->path() / relative; }

    // Creates a folder (and its parents) inside the temporary folder and returns its absolute path.
    std::filesystem::path makeFolder(const std::filesystem::path& relative) const;

    // Runs `program` to its end. An empty `workingDirectory` means the temporary folder.
    RunResult runProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const Environment& environment, const std::filesystem::path& workingDirectory = {});

    // Starts `program` in the background; see BackgroundProcess.
    BackgroundProcess startProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const Environment& environment,
                                   const std::filesystem::path& workingDirectory = {});

    // Starts `program` in the background as the leader of a new process group, in the temporary folder.
    BackgroundProcess startProgramInItsOwnGroup(const std::filesystem::path& program,
                                                const std::vector<std::string>& arguments,
                                                const Environment& environment);

private:
    BackgroundProcess start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const Environment& environment, const std::filesystem::path& workingDirectory,
                            bool ownProcessGroup);

    std::optional<TestSupport::TemporaryFolder> folder_;
};

// The file that lets waiting stand-in tools end (FAKE_INDEX_IMPORT_WAIT_FOR): written by `now`, and
// at the latest when the object ends, however the test ends.
class ToolRelease {
public:
    explicit ToolRelease(std::filesystem::path path) : path_(std::move(path)) {}
    ~ToolRelease(); // a failure to write is told on standard error, never thrown
    ToolRelease(const ToolRelease&) = delete;
    ToolRelease& operator=(const ToolRelease&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes the file now; throws naming it when it cannot.
    void now() const { writeFile(path_, ""); }

private:
    std::filesystem::path path_;
};

// One run of the stand-in index import tool, as it recorded itself (see FakeIndexImport.cpp).
struct ImportRecord {
    std::filesystem::path folder;
    std::vector<std::string> arguments;  // the whole vector, argument zero first
    std::string responseFile;            // bytes of the "@" file; empty if none was given
    std::vector<std::string> remapped;   // sample paths after the rules, in input order
    int concurrency = 0;                 // most instances (itself included) it saw running at once
};

// All records in `recordFolder`, ordered by their response file's bytes (so a test sees a stable
// order whatever order the runs ended in).
std::vector<ImportRecord> readImportRecords(const std::filesystem::path& recordFolder);

// Splits at line feeds; text after the last line feed is dropped (as the tools read lines).
std::vector<std::string> splitLines(const std::string& text);

} // namespace EndToEnd
