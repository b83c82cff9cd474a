// A GoogleTest fixture for end-to-end tests: a fresh folder per test, file helpers, and real child
// processes started with an environment the test controls completely, their output captured in files.
#pragma once

#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace EndToEnd {

// The complete environment of a child: nothing else reaches it, not even PATH.
using Environment = std::map<std::string, std::string>;

// How a child ended and what it wrote.
struct RunResult {
    bool exited = false;  // true: it called exit; false: a signal ended it
    int exitStatus = -1;  // meaningful when `exited`
    int signal = 0;       // meaningful when not `exited`
    std::string standardOutput;
    std::string standardError;

    bool succeeded() const { return exited && exitStatus == 0; }
};

// "exit status 1" or "signal 9", then both outputs: for failure messages.
std::ostream& operator<<(std::ostream& stream, const RunResult& result);

// Where a child's standard output and standard error go; both files are read after it has ended.
struct OutputFiles {
    std::filesystem::path standardOutput;
    std::filesystem::path standardError;
};

// Starts `program` (used as given, no search path) with `arguments` after the program path as
// argument zero, exactly `environment`, standard input from /dev/null, outputs into `outputs`.
// With `ownProcessGroup` it leads a new process group. Throws std::system_error when it cannot be
// started.
pid_t spawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const Environment& environment, const std::filesystem::path& workingDirectory,
                   const OutputFiles& outputs, bool ownProcessGroup = false);

// A child running in the background. Ending the object without `wait` kills (SIGKILL) and reaps the
// child, so no test leaves a process behind.
class BackgroundProcess {
public:
    BackgroundProcess(pid_t pid, OutputFiles outputs);
    BackgroundProcess(BackgroundProcess&& other) noexcept;
    BackgroundProcess& operator=(BackgroundProcess&&) = delete;
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;
    ~BackgroundProcess();

    pid_t pid() const { return pid_; }
    bool hasEnded() const { return ended_.has_value(); }

    // Sends `signalNumber` to the child (no effect once it has been reaped).
    void sendSignal(int signalNumber) const;

    // Sends `signalNumber` to the child's whole process group, for a child that leads one (started
    // by startProgramInItsOwnGroup); no effect once it has been reaped.
    void sendSignalToGroup(int signalNumber) const;

    // Blocks until the child has ended; the same result on every call.
    RunResult wait();

    // The result if the child has ended by now, without blocking.
    std::optional<RunResult> poll();

private:
    RunResult finish(int waitStatus);

    pid_t pid_;
    OutputFiles outputs_;
    std::optional<RunResult> ended_;
};

// Polls every few milliseconds until `condition` holds or `limit` has passed; returns the last
// answer. For waiting on another process's side effect (a pid file, a marker), never for timing.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// Reads a whole file as bytes; throws std::filesystem::filesystem_error naming the path.
std::string readFile(const std::filesystem::path& path);

// Writes `bytes` to `path`, creating missing parent folders; throws naming the path.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The fixture: each test gets its own temporary folder, removed after the test.
class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    const std::filesystem::path& temporaryFolder() const { return folder_->path(); }

    // A path inside the temporary folder (nothing is created).
    std::filesystem::path pathIn(const std::filesystem::path& relative) const { return folder_->path() / relative; }

    // Writes a file inside the temporary folder (relative paths) and returns its absolute path.
    std::filesystem::path writeFile(const std::filesystem::path& relative, const std::string& bytes) const;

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
    OutputFiles nextOutputFiles();

    std::optional<TestSupport::TemporaryFolder> folder_;
    int runs_ = 0;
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

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace EndToEnd
