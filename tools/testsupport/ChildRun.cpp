// posix_spawn with the child's descriptors, folder and signal state set up front, waitpid retried
// when a signal interrupts it, and the quiet runs of system programs on top.
#include "ChildRun.hpp"

#include "TemporaryFolder.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace TestSupport {
namespace {

void throwIfFailed(int errorNumber, const std::string& what) {
    if (errorNumber != 0) throw std::system_error(errorNumber, std::generic_category(), what);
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
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (ownProcessGroup) {
            flags |= POSIX_SPAWN_SETPGROUP;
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

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

int waitForEnd(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalledStatus + WTERMSIG(status);
}

pid_t startChild(const Command& command, const ChildSetting& setting) {
    SpawnFileActions actions;
    actions.open(STDIN_FILENO, "/dev/null", O_RDONLY);
    actions.open(STDOUT_FILENO, setting.standardOutput, O_WRONLY | O_CREAT | O_TRUNC);
    if (setting.standardErrorDescriptor != -1) {
        actions.copy(setting.standardErrorDescriptor, STDERR_FILENO);
    } else {
        actions.open(STDERR_FILENO, setting.standardError, O_WRONLY | O_CREAT | O_TRUNC);
    }
    if (!setting.workingDirectory.empty()) actions.changeDirectory(setting.workingDirectory);
    const SpawnAttributes attributes(setting.ownProcessGroup);

    std::vector<std::string> argumentStrings{command.program.string()};
    argumentStrings.insert(argumentStrings.end(), command.arguments.begin(), command.arguments.end());
    std::vector<std::string> environmentStrings = setting.environment;
    const auto argv = pointersTo(argumentStrings);
    const auto envp = pointersTo(environmentStrings);

    pid_t child = 0;
    throwIfFailed(::posix_spawn(&child, command.program.c_str(), actions.get(), attributes.get(), argv.data(),
                                envp.data()),
                  "posix_spawn " + command.program.string());
    return child;
}

int runToEnd(const Command& command, const ChildSetting& setting) { return waitForEnd(startChild(command, setting)); }

std::string outputIn(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

std::optional<fs::path> systemProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const fs::path candidate = folder + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

int runQuietly(const Command& command, std::string& standardError) {
    try {
        const TemporaryFolder folder;
        const fs::path errors = folder / "standard-error";
        const int status = runToEnd(command, {{"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}, "/", "/dev/null", errors});
        standardError = outputIn(errors);
        return status;
    } catch (const std::exception& error) {
        standardError = error.what();
        return -1;
    }
}

} // namespace TestSupport
