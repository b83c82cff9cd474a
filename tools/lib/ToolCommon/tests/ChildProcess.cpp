// Spawns the child with its output streams on two pipes and reads both until they close, so that
// neither pipe fills while the other is waited on; the child is always reaped.
#include "ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#ifdef __APPLE__
#include <crt_externs.h>
#define TEST_ENVIRONMENT (*_NSGetEnviron())
#else
extern char** environ;
#define TEST_ENVIRONMENT environ
#endif

namespace {

[[noreturn]] void throwSystemError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe(fds) != 0) throwSystemError(errno, "pipe");
    Pipe result{Descriptor(fds[0]), Descriptor(fds[1])};
    for (const int fd : fds) {
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) throwSystemError(errno, "fcntl");
    }
    return result;
}

class FileActions {
public:
    FileActions() {
        if (const int error = ::posix_spawn_file_actions_init(&actions_)) throwSystemError(error, "file actions");
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (const int error = ::posix_spawnattr_init(&attributes_)) throwSystemError(error, "spawn attributes");
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Reads both descriptors until each reaches its end.
void readBoth(Descriptor& output, Descriptor& error, ProcessResult& result) {
    char buffer[4096];
    while (output.get() >= 0 || error.get() >= 0) {
        pollfd fds[2] = {{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throwSystemError(errno, "poll");
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) continue;
            Descriptor& descriptor = i == 0 ? output : error;
            if (count <= 0) {
                descriptor.reset();
                continue;
            }
            (i == 0 ? result.standardOutput : result.standardError).append(buffer, static_cast<std::size_t>(count));
        }
    }
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throwSystemError(errno, "waitpid");
    }
    return status;
}

} // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    Pipe output = makePipe();
    Pipe error = makePipe();
    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.get(), error.write.get(), STDERR_FILENO);
    SpawnAttributes attributes;

    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int spawnError =
            ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), TEST_ENVIRONMENT)) {
        throwSystemError(spawnError, "posix_spawn " + program);
    }
    output.write.reset();
    error.write.reset();

    ProcessResult result;
    try {
        readBoth(output.read, error.read, result);
    } catch (...) {
        waitFor(pid);
        throw;
    }
    const int status = waitFor(pid);
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}
