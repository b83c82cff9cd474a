// posix_spawn with default signal dispositions and an empty signal mask in the child, the
// environment passed explicitly, and a wait that is retried when a signal interrupts it.
#include "SubProcess.hpp"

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

namespace brassard {
namespace {

char** currentEnvironment() noexcept {
#ifdef __APPLE__
    return *_NSGetEnviron();
#else
    return environ;
#endif
}

[[noreturn]] void failStarting(int error, const std::string& executable) {
    throw std::system_error(error, std::generic_category(), "cannot start '" + executable + "'");
}

// Spawn attributes for one start: every catchable signal back to its default action in the
// child and nothing blocked there, whatever the stub inherited from Xcode.
class SpawnAttributes {
public:
    explicit SpawnAttributes(const std::string& executable) {
        if (const int error = ::posix_spawnattr_init(&attributes_); error != 0) failStarting(error, executable);
        initialised_ = true;
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        int error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef __APPLE__
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT; // only the standard streams are inherited (StandardStreams)
#endif
        if (error == 0) error = ::posix_spawnattr_setflags(&attributes_, flags);
        if (error != 0) failStarting(error, executable);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (initialised_) ::posix_spawnattr_destroy(&attributes_);
    }

    const posix_spawnattr_t* get() const noexcept { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
    bool initialised_ = false;
};

#ifdef __APPLE__
// The child's descriptors on macOS: the stub's standard input, output and error and nothing else,
// whatever Xcode left open in the stub without close-on-exec.
class StandardStreams {
public:
    explicit StandardStreams(const std::string& executable) {
        if (const int error = ::posix_spawn_file_actions_init(&actions_); error != 0) failStarting(error, executable);
        int error = 0;
        for (int fd = 0; fd <= 2 && error == 0; ++fd) error = ::posix_spawn_file_actions_addinherit_np(&actions_, fd);
        if (error != 0) {
            ::posix_spawn_file_actions_destroy(&actions_);
            failStarting(error, executable);
        }
    }
    StandardStreams(const StandardStreams&) = delete;
    StandardStreams& operator=(const StandardStreams&) = delete;
    ~StandardStreams() { ::posix_spawn_file_actions_destroy(&actions_); }

    const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};
#endif

std::int32_t statusOf(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return 1;
}

} // namespace

std::int32_t runSubProcess(const std::string& executable, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    {
        const SpawnAttributes attributes(executable);
#ifdef __APPLE__
        const StandardStreams streams(executable);
        const posix_spawn_file_actions_t* fileActions = streams.get();
#else
        const posix_spawn_file_actions_t* fileActions = nullptr; // every descriptor opened here is close-on-exec
#endif
        const int error = ::posix_spawn(&child, executable.c_str(), fileActions, attributes.get(), argv.data(),
                                        currentEnvironment());
        if (error != 0) failStarting(error, executable);
    }

    int waitStatus = 0;
    while (::waitpid(child, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "cannot wait for '" + executable + "'");
        }
    }
    return statusOf(waitStatus);
}

} // namespace brassard
