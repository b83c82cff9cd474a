// posix_spawn with the child's descriptors, folder and signal state set up front, waitpid retried
// when a signal interrupts it, outputs caught in files of the child's own, and the quiet runs of
// system programs on top.
#include "ChildRun.hpp"

#include "Environment.hpp"
#include "Files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace TestSupport {
namespace {

// Starts a child with posix_spawn, keeps its pid until waitpid has reaped it, and turns the wait
// status and the caught files into a RunResult. The constructor prepares file actions, attributes
// and two pointer arrays, which must all live until posix_spawn returns. wait and poll both go
// through finish, which fills ended_; from then on the stored result is returned and no signal is
// sent, because the pid may by then belong to another process. The posix_spawn calls return their
// error number instead of setting errno, so throwIfFailed takes it as an argument.
void throwIfFailed(int errorNumber, const std::string& what) {
    if (errorNumber != 0) throw std::system_error(errorNumber, std::generic_category(), what);
}

// Owns the list of descriptor and folder steps that posix_spawn carries out in the child, in the
// order they were added.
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
    void copy(int from, int to) {
        throwIfFailed(posix_spawn_file_actions_adddup2(&actions_, from, to), "posix_spawn_file_actions_adddup2");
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
    explicit SpawnAttributes(bool ownProcessGroup) {
        throwIfFailed(posix_spawnattr_init(&attributes_), "posix_spawnattr_init");
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        throwIfFailed(posix_spawnattr_setsigdefault(&attributes_, &all), "posix_spawnattr_setsigdefault");
        throwIfFailed(posix_spawnattr_setsigmask(&attributes_, &none), "posix_spawnattr_setsigmask");
        // The setters above only store their values; posix_spawn applies one only if its flag is
        // set here.
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (ownProcessGroup) {
            flags |= POSIX_SPAWN_SETPGROUP;
            // Group 0 means a new group whose id is the child's own pid, which is what
            // sendSignalToGroup relies on.
            throwIfFailed(posix_spawnattr_setpgroup(&attributes_, 0), "posix_spawnattr_setpgroup");
        }
        throwIfFailed(posix_spawnattr_setflags(&attributes_, flags), "posix_spawnattr_setflags");
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The pointers borrow from `strings`, which must neither change nor die while they are used. The
// closing null marks the end, as posix_spawn expects: two strings give three pointers.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The child's wait status; -1 when `options` hold WNOHANG and it has not ended yet.
int waitForChild(pid_t pid, int options) {
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(pid, &status, options);
    } while (result == -1 && errno == EINTR);
    if (result == -1) throw std::system_error(errno, std::generic_category(), "waitpid " + std::to_string(pid));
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

BackgroundProcess::BackgroundProcess(const Command& command, const ChildSetting& setting) {
    // An empty standardError alone does not mean caught: with a descriptor given, there is nothing
    // to read back. The member paths stay empty for outputs that are not caught, and finish reads
    // only those that are set.
    const bool catchesError = setting.standardError.empty() && setting.standardErrorDescriptor == -1;
    if (setting.standardOutput.empty() || catchesError) caught_ = std::make_unique<TemporaryFolder>();
    if (setting.standardOutput.empty()) standardOutput_ = *caught_ / "standard-output";
    if (catchesError) standardError_ = *caught_ / "standard-error";

    SpawnFileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    const int writing = O_WRONLY | O_CREAT | O_TRUNC;
    actions.open(STDOUT_FILENO, standardOutput_.empty() ? setting.standardOutput : standardOutput_, writing);
    if (setting.standardErrorDescriptor != -1) {
        // The copy follows the opening of standard output, so a descriptor of 1 sends both outputs
        // to the same file.
        actions.copy(setting.standardErrorDescriptor, STDERR_FILENO);
    } else {
        actions.open(STDERR_FILENO, standardError_.empty() ? setting.standardError : standardError_, writing);
    }
    // Added last, so that relative output paths are resolved in our folder, not in the child's.
    if (!setting.workingDirectory.empty()) actions.changeDirectory(setting.workingDirectory);
    const SpawnAttributes attributes(setting.ownProcessGroup);

    // Copies are needed because posix_spawn takes pointers to writable characters, while `command`
    // and `setting` are const.
    std::vector<std::string> argumentStrings{command.program.string()};
    argumentStrings.insert(argumentStrings.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environmentStrings = setting.environment;
    const auto argv = pointersTo(argumentStrings);
    const auto envp = pointersTo(environmentStrings);

    throwIfFailed(::posix_spawn(&pid_, command.program.c_str(), actions.get(), attributes.get(), argv.data(),
                                envp.data()),
                  "posix_spawn " + command.program.string());
}

// The pid of -1 left in `other` keeps its destructor from killing the child that now belongs here.
BackgroundProcess::BackgroundProcess(BackgroundProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), caught_(std::move(other.caught_)),
      standardOutput_(std::move(other.standardOutput_)), standardError_(std::move(other.standardError_)),
      ended_(std::move(other.ended_)) {}

BackgroundProcess::~BackgroundProcess() {
    // A child that has ended but was not reaped still holds its pid, so the kill cannot hit a
    // stranger. SIGKILL cannot be caught or ignored, so the child cannot refuse to end.
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        try {
            waitForChild(pid_, 0);
        } catch (const std::system_error& error) {
            // Only reported, since an exception leaving a destructor would end the test program.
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
    // A negative number addresses a group: with pid 500, kill(-500) goes to group 500.
    if (!ended_ && ::kill(-pid_, signalNumber) != 0) {
        throw std::system_error(errno, std::generic_category(), "kill -" + std::to_string(pid_));
    }
}

RunResult BackgroundProcess::wait() {
    if (!ended_) finish(waitForChild(pid_, 0));
    return *ended_;
}

std::optional<RunResult> BackgroundProcess::poll() {
    if (!ended_) {
        const int status = waitForChild(pid_, WNOHANG);
        if (status == -1) return std::nullopt;
        finish(status);
    }
    return ended_;
}

// Called after the reaping, when the child itself can write no more. An exit with 3 gives exited
// true and exitStatus 3; a SIGKILL gives exited false and signal 9, with exitStatus left at -1.
void BackgroundProcess::finish(int waitStatus) {
    RunResult result;
    result.exited = WIFEXITED(waitStatus);
    if (result.exited) {
        result.exitStatus = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
    if (!standardOutput_.empty()) result.standardOutput = readFileIfPresent(standardOutput_);
    if (!standardError_.empty()) result.standardError = readFileIfPresent(standardError_);
    ended_ = std::move(result);
}

RunResult runToEnd(const Command& command, const ChildSetting& setting) {
    return BackgroundProcess(command, setting).wait();
}

std::vector<std::string> thisEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = Platform::processEnvironment(); *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::optional<fs::path> systemProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const fs::path candidate = folder + name;
        // The folders are tried in order, so a program in /usr/bin wins over one of the same name
        // in /sbin.
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

RunResult runQuietly(const Command& command) {
    try {
        // Standard output is thrown away, while the empty fourth member has standard error caught.
        return runToEnd(command, {{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "/", "/dev/null", {}});
    } catch (const std::exception& error) {
        // The defaults already say not succeeded: exited is false, and the signal of 0 shows that
        // none ended it.
        RunResult failed;
        failed.standardError = error.what();
        return failed;
    }
}

} // namespace TestSupport
