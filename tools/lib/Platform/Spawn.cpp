// The spawn's attributes and file actions, each destroyed on every path once made (also when a
// later setting fails), and the posix_spawn call, which reports its failure as its result.
#include "Spawn.hpp"

#include "Environment.hpp"
#include "InheritedDescriptors.hpp"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace Platform {
namespace {

// Every signal at its default disposition (an ignored SIGPIPE would otherwise be inherited) and
// nothing blocked in the child.
class SpawnAttributes {
public:
    SpawnAttributes() noexcept : error_(::posix_spawnattr_init(&attributes_)), made_(error_ == 0) {
        if (made_) error_ = setDefaults();
    }
    ~SpawnAttributes() {
        if (made_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    int error() const noexcept { return error_; }
    const posix_spawnattr_t* get() const noexcept { return &attributes_; }

private:
    int setDefaults() noexcept {
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        const auto flags = static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | inheritanceFlags());
        int error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
        if (!error) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
        if (!error) error = ::posix_spawnattr_setflags(&attributes_, flags);
        return error;
    }

    posix_spawnattr_t attributes_;
    int error_;
    bool made_;
};

// The three standard streams (on macOS named as the only ones inherited), standard error
// optionally to /dev/null.
class SpawnFileActions {
public:
    explicit SpawnFileActions(StandardError standardError) noexcept
        : error_(::posix_spawn_file_actions_init(&actions_)), made_(error_ == 0) {
        if (made_) error_ = setUp(standardError);
    }
    ~SpawnFileActions() {
        if (made_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    int error() const noexcept { return error_; }
    const posix_spawn_file_actions_t* get() const noexcept { return &actions_; }

private:
    int setUp(StandardError standardError) noexcept {
        int error = inheritStandardStreamsOnly(actions_);
        if (!error && standardError == StandardError::discarded) {
            error = ::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        }
        return error;
    }

    posix_spawn_file_actions_t actions_;
    int error_;
    bool made_;
};

// The child's argument vector: the program's path, then the arguments, then a null.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

Spawned spawn(const std::string& program, const std::vector<std::string>& arguments, StandardError standardError) {
    std::vector<char*> argv = argumentVector(program, arguments);
    const SpawnAttributes attributes;
    if (attributes.error()) return {0, attributes.error()};
    const SpawnFileActions fileActions(standardError);
    if (fileActions.error()) return {0, fileActions.error()};
    Spawned spawned;
    spawned.error = ::posix_spawn(&spawned.child, program.c_str(), fileActions.get(), attributes.get(), argv.data(),
                                  processEnvironment());
    if (spawned.error) spawned.child = 0;
    return spawned;
}

} // namespace Platform
