// Child processes for end-to-end tests (posix_spawn, outputs into files, always reaped) and the
// fixture's temporary folder; also the reader of the stand-in index import tool's records.
#include "EndToEndHarness.hpp"

#include "ChildRun.hpp"
#include "TemporaryFolder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <tuple>
#include <utility>

namespace fs = std::filesystem;

namespace EndToEnd {
namespace {

std::string readIfPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) ? readFile(path) : std::string();
}

int waitForChild(pid_t pid, int options) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, options);
    } while (result == -1 && errno == EINTR);
    if (result == -1) {
        throw std::system_error(errno, std::generic_category(), "waitpid " + std::to_string(pid));
    }
    return result == 0 ? -1 : status;
}

} // namespace

std::ostream& operator<<(std::ostream& stream, const RunResult& result) {
    if (result.exited) {
        stream << "exit status " << result.exitStatus;
    } else {
        stream << "signal " << result.signal;
    }
    return stream << "\n--- standard output ---\n"
                  << result.standardOutput << "\n--- standard error ---\n"
                  << result.standardError << "\n---";
}

std::string readFile(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw fs::filesystem_error("cannot open for reading", path, std::error_code(errno, std::generic_category()));
    }
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
    stream.close();
    if (!stream) {
        throw fs::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
    }
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

pid_t spawnProgram(const fs::path& program, const std::vector<std::string>& arguments,
                   const Environment& environment, const fs::path& workingDirectory, const OutputFiles& outputs,
                   bool ownProcessGroup) {
    TestSupport::ChildSetting setting;
    setting.ownProcessGroup = ownProcessGroup;
    for (const auto& [name, value] : environment) setting.environment.push_back(name + "=" + value);
    setting.workingDirectory = workingDirectory;
    setting.standardOutput = outputs.standardOutput;
    setting.standardError = outputs.standardError;
    return TestSupport::startChild({program, arguments}, setting);
}

BackgroundProcess::BackgroundProcess(pid_t pid, OutputFiles outputs) : pid_(pid), outputs_(std::move(outputs)) {}

BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outputs_(std::move(other.outputs_)), ended_(std::move(other.ended_)) {}

BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        try {
            waitForChild(pid_, 0);
        } catch (const std::system_error& error) {
            std::cerr << "could not reap child " << pid_ << ": " << error.what() << '\n';
        }
    }
}

void BackgroundProcess::sendSignal(int signalNumber) const {
    if (!ended_ && ::kill(pid_, signalNumber) != 0) {
        throw std::system_error(errno, std::generic_category(), "kill " + std::to_string(pid_));
    }
}

void BackgroundProcess::sendSignalToGroup(int signalNumber) const {
    if (!ended_ && ::kill(-pid_, signalNumber) != 0) {
        throw std::system_error(errno, std::generic_category(), "kill -" + std::to_string(pid_));
    }
}

RunResult BackgroundProcess::wait() {
    if (!ended_) {
        finish(waitForChild(pid_, 0));
    }
    return *ended_;
}

std::optional<RunResult> BackgroundProcess::poll() {
    if (!ended_) {
        const int status = waitForChild(pid_, WNOHANG);
        if (status == -1) {
            return std::nullopt;
        }
        finish(status);
    }
    return ended_;
}

RunResult BackgroundProcess::finish(int waitStatus) {
    RunResult result;
    result.exited = WIFEXITED(waitStatus);
    if (result.exited) {
        result.exitStatus = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
    result.standardOutput = readIfPresent(outputs_.standardOutput);
    result.standardError = readIfPresent(outputs_.standardError);
    ended_ = result;
    return result;
}

void EndToEndTest::SetUp() { folder_.emplace(); }

void EndToEndTest::TearDown() { folder_.reset(); }

fs::path EndToEndTest::writeFile(const fs::path& relative, const std::string& bytes) const {
    const fs::path path = folder_->path() / relative;
    EndToEnd::writeFile(path, bytes);
    return path;
}

fs::path EndToEndTest::makeFolder(const fs::path& relative) const {
    const fs::path path = folder_->path() / relative;
    fs::create_directories(path);
    return path;
}

OutputFiles EndToEndTest::nextOutputFiles() {
    const fs::path outputs = folder_->path() / ".outputs";
    fs::create_directories(outputs);
    const std::string number = std::to_string(++runs_);
    return {outputs / (number + ".stdout"), outputs / (number + ".stderr")};
}

RunResult EndToEndTest::runProgram(const fs::path& program, const std::vector<std::string>& arguments,
                                   const Environment& environment, const fs::path& workingDirectory) {
    return startProgram(program, arguments, environment, workingDirectory).wait();
}

BackgroundProcess EndToEndTest::startProgram(const fs::path& program, const std::vector<std::string>& arguments,
                                             const Environment& environment, const fs::path& workingDirectory) {
    OutputFiles outputs = nextOutputFiles();
    const pid_t pid =
        spawnProgram(program, arguments, environment, workingDirectory.empty() ? folder_->path() : workingDirectory, outputs);
    return BackgroundProcess(pid, std::move(outputs));
}

BackgroundProcess EndToEndTest::startProgramInItsOwnGroup(const fs::path& program,
                                                          const std::vector<std::string>& arguments,
                                                          const Environment& environment) {
    OutputFiles outputs = nextOutputFiles();
    const pid_t pid = spawnProgram(program, arguments, environment, folder_->path(), outputs, /*ownProcessGroup=*/true);
    return BackgroundProcess(pid, std::move(outputs));
}

std::vector<ImportRecord> readImportRecords(const fs::path& recordFolder) {
    std::vector<ImportRecord> records;
    for (const auto& entry : fs::directory_iterator(recordFolder)) {
        if (!entry.is_directory() || entry.path().filename().string().rfind("run-", 0) != 0) {
            continue;
        }
        ImportRecord record;
        record.folder = entry.path();
        const std::string arguments = readFile(entry.path() / "arguments");
        std::string::size_type start = 0;
        for (auto end = arguments.find('\0'); end != std::string::npos; end = arguments.find('\0', start)) {
            record.arguments.push_back(arguments.substr(start, end - start));
            start = end + 1;
        }
        record.responseFile = readIfPresent(entry.path() / "response");
        record.remapped = splitLines(readIfPresent(entry.path() / "remapped"));
        std::istringstream(readFile(entry.path() / "concurrency")) >> record.concurrency;
        records.push_back(std::move(record));
    }
    std::sort(records.begin(), records.end(), [](const ImportRecord& a, const ImportRecord& b) {
        return std::tie(a.responseFile, a.folder) < std::tie(b.responseFile, b.folder);
    });
    return records;
}

} // namespace EndToEnd
