// Child processes for end-to-end tests (posix_spawn, outputs into files, always reaped) and the
// fixture's temporary folder; also the reader of the stand-in index import tool's records.
#include "EndToEndHarness.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

void throwIfFailed(int errorNumber, const std::string& what) {
    if (errorNumber != 0) {
        throw std::system_error(errorNumber, std::generic_category(), what);
    }
}

class SpawnFileActions {
public:
    SpawnFileActions() { throwIfFailed(posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init"); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    void open(int descriptor, const fs::path& path, int flags) {
        throwIfFailed(posix_spawn_file_actions_addopen(&actions_, descriptor, path.c_str(), flags, 0644),
                      "posix_spawn_file_actions_addopen " + path.string());
    }
    void changeDirectory(const fs::path& path) {
        throwIfFailed(posix_spawn_file_actions_addchdir_np(&actions_, path.c_str()),
                      "posix_spawn_file_actions_addchdir_np " + path.string());
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Default dispositions for every signal and an empty mask, whatever the test runner has set.
class SpawnAttributes {
public:
    SpawnAttributes() {
        throwIfFailed(posix_spawnattr_init(&attributes_), "posix_spawnattr_init");
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        throwIfFailed(posix_spawnattr_setsigdefault(&attributes_, &all), "posix_spawnattr_setsigdefault");
        throwIfFailed(posix_spawnattr_setsigmask(&attributes_, &none), "posix_spawnattr_setsigmask");
        throwIfFailed(posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK),
                      "posix_spawnattr_setflags");
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// A NULL-terminated array of pointers into `strings`, which must outlive it.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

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

// Gives the owner full access below `folder`, so a test that took permissions away still cleans up.
void restoreOwnerAccess(const fs::path& folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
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
                   const Environment& environment, const fs::path& workingDirectory, const OutputFiles& outputs) {
    SpawnFileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.open(STDOUT_FILENO, outputs.standardOutput, O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(STDERR_FILENO, outputs.standardError, O_WRONLY | O_CREAT | O_TRUNC);
    if (!workingDirectory.empty()) {
        actions.changeDirectory(workingDirectory);
    }
    const SpawnAttributes attributes;

    std::vector<std::string> argumentStrings{program.string()};
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentStrings;
    for (const auto& [name, value] : environment) {
        environmentStrings.push_back(name + "=" + value);
    }
    const auto argv = pointersTo(argumentStrings);
    const auto envp = pointersTo(environmentStrings);

    pid_t pid = 0;
    throwIfFailed(::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), envp.data()),
                  "posix_spawn " + program.string());
    return pid;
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

void EndToEndTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "corvelle-e2e-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << "mkdtemp " << pattern << ": " << std::strerror(errno);
    // The real location, so paths compare equal to what a child sees (/var is a link on macOS).
    folder_ = fs::canonical(pattern);
}

void EndToEndTest::TearDown() {
    if (folder_.empty()) {
        return;
    }
    std::error_code error;
    fs::remove_all(folder_, error);
    if (error) {
        restoreOwnerAccess(folder_);
        fs::remove_all(folder_, error);
    }
    if (error) {
        std::cerr << "could not remove " << folder_ << ": " << error.message() << '\n';
    }
}

fs::path EndToEndTest::writeFile(const fs::path& relative, const std::string& bytes) const {
    const fs::path path = folder_ / relative;
    EndToEnd::writeFile(path, bytes);
    return path;
}

fs::path EndToEndTest::makeFolder(const fs::path& relative) const {
    const fs::path path = folder_ / relative;
    fs::create_directories(path);
    return path;
}

OutputFiles EndToEndTest::nextOutputFiles() {
    const fs::path outputs = folder_ / ".outputs";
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
        spawnProgram(program, arguments, environment, workingDirectory.empty() ? folder_ : workingDirectory, outputs);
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
