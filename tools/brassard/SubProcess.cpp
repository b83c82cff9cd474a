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
        if (error == 0) {
            error = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        }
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
        const int error =
            ::posix_spawn(&child, executable.c_str(), nullptr, attributes.get(), argv.data(), currentEnvironment());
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
