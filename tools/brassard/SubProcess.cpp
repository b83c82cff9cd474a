// posix_spawn with default signal dispositions and an empty signal mask in the child, the
// environment passed explicitly, the stop signals passed on to the child while it runs, and a
// wait that is retried when a signal interrupts it.
// Twin of the driver's SubProcess.cpp, not shared as the stub links nothing of the driver's.
#include "SubProcess.hpp"

#include "ForwardedSignals.hpp"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>

#ifdef __APPLE__
#include <crt_externs.h>
#else
extern char** environ;
#endif

namespace Brassard {
namespace {

char** processEnvironment() noexcept {
#ifdef __APPLE__
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

[[noreturn]] void throwSpawnError(int error, const std::string& program) {
    throw std::system_error(error, std::generic_category(), "cannot start '" + program + "'");
}

// The spawn's attributes: every signal at its default disposition in the child and nothing
// blocked there, whatever the stub inherited from Xcode. A failure after the init destroys
// them in the constructor, since no destructor runs for an object whose constructor threw.
class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::string& program) {
        if (int error = ::posix_spawnattr_init(&attributes_)) throwSpawnError(error, program);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef __APPLE__
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT; // only the descriptors named in the file actions are inherited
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

// The spawn's file actions: on macOS the stub's three standard streams and nothing else, whatever
// Xcode left open without close-on-exec; on Linux none, as every descriptor opened here is close-on-exec.
class SpawnFileActions {
public:
    explicit SpawnFileActions(const std::string& program) {
        if (int error = ::posix_spawn_file_actions_init(&actions_)) throwSpawnError(error, program);
        int error = 0;
#ifdef __APPLE__
        for (int fd = 0; fd <= 2 && !error; ++fd) error = ::posix_spawn_file_actions_addinherit_np(&actions_, fd);
#endif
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
std::int32_t statusOf(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return 1;
}

pid_t startSubProcess(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const SpawnAttributes attributes(program);
    const SpawnFileActions fileActions(program);
    pid_t child = 0;
    // posix_spawn reports its failure as its result; errno is not set.
    if (int error = ::posix_spawn(&child, program.c_str(), fileActions.get(), attributes.get(), argv.data(),
                                  processEnvironment())) {
        throwSpawnError(error, program);
    }
    return child;
}

[[noreturn]] void throwWaitError(const std::string& program) {
    throw std::system_error(errno, std::generic_category(), "cannot wait for '" + program + "'");
}

// Blocks until `child` has ended but leaves it unreaped, so that its process id cannot be reused yet.
void waitUntilEnded(pid_t child, const std::string& program) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) throwWaitError(program);
    }
}

std::int32_t waitForSubProcess(pid_t child, const std::string& program) {
    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) throwWaitError(program);
    }
    return statusOf(waitStatus);
}

} // namespace

std::int32_t runSubProcess(const std::string& program, const std::vector<std::string>& arguments) {
    // Only around the child's run: a compile step that forwards nothing pays nothing for it.
    ForwardedSignals forwarded;
    const pid_t child = startSubProcess(program, arguments);
    forwarded.forwardTo(child);
    waitUntilEnded(child, program);
    forwarded.stopForwarding();
    return waitForSubProcess(child, program);
}

} // namespace Brassard
