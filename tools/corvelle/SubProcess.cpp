// posix_spawn with an explicit environment, default signal handling and an empty signal mask in
// the child, and a wait that survives interrupted system calls.
// Twin of the stub's SubProcess.cpp, not shared as the stub links nothing of the driver's.
#include "SubProcess.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

#ifdef __APPLE__
#include <crt_externs.h>
#else
extern char** environ;
#endif

namespace Corvelle {
namespace {

char** processEnvironment() noexcept {
#ifdef __APPLE__
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

[[noreturn]] void throwSpawnError(int error, const std::string& program) {
    throw std::system_error(error, std::generic_category(), "cannot start " + program);
}

// The spawn's attributes: every signal at its default disposition (an ignored SIGPIPE would
// otherwise be inherited) and nothing blocked. A failure after the init destroys them in the
// constructor, since no destructor runs for an object whose constructor threw.
class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::string& program) {
        if (int error = ::posix_spawnattr_init(&attributes_)) throwSpawnError(error, program);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef __APPLE__
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT; // only the descriptors named below are inherited
#endif
        int error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (!error) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (!error) error = ::posix_spawnattr_setflags(&attributes_, flags);
        if (error) {
            ::posix_spawnattr_destroy(&attributes_);
            throwSpawnError(error, program);
        }
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The spawn's file actions: the three standard streams, standard error optionally to /dev/null.
class SpawnFileActions {
public:
    SpawnFileActions(const std::string& program, bool ignoreStdErr) {
        if (int error = ::posix_spawn_file_actions_init(&actions_)) throwSpawnError(error, program);
        int error = 0;
#ifdef __APPLE__
        for (int fd = 0; fd <= 2 && !error; ++fd) error = ::posix_spawn_file_actions_addinherit_np(&actions_, fd);
#endif
        if (!error && ignoreStdErr) {
            error = ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        if (error) {
            ::posix_spawn_file_actions_destroy(&actions_);
            throwSpawnError(error, program);
        }
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// The exit status, or the signal's number for a child a signal ended.
int statusOf(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return 1;
}

} // namespace

pid_t startSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const SpawnAttributes attributes(program);
    const SpawnFileActions fileActions(program, ignoreStdErr);
    pid_t child = 0;
    // posix_spawn reports its failure as its result; errno is not set.
    if (int error = ::posix_spawn(&child, program.c_str(), fileActions.get(), attributes.get(), argv.data(),
                                  processEnvironment())) {
        throwSpawnError(error, program);
    }
    return child;
}

void waitUntilEnded(pid_t child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot wait for child");
    }
}

int waitForSubProcess(pid_t child) {
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot wait for child");
    }
    return statusOf(waitStatus);
}

int runSubProcess(const std::string& program, const std::vector<std::string>& arguments, bool ignoreStdErr) {
    return waitForSubProcess(startSubProcess(program, arguments, ignoreStdErr));
}

} // namespace Corvelle
