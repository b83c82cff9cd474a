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

// The two kinds of spawn setting, each with its C library's make and destroy.
struct Attributes {
    using Setting = posix_spawnattr_t;
    static int make(Setting* setting) noexcept { return ::posix_spawnattr_init(setting); }
    static void destroy(Setting* setting) noexcept { ::posix_spawnattr_destroy(setting); }
};
struct FileActions {
    using Setting = posix_spawn_file_actions_t;
    static int make(Setting* setting) noexcept { return ::posix_spawn_file_actions_init(setting); }
    static void destroy(Setting* setting) noexcept { ::posix_spawn_file_actions_destroy(setting); }
};

// A spawn setting (the attributes or the file actions), made and then set up step by step; once
// made, it is destroyed on every path, a failed step's too. `error` is the error number of the
// step that failed, or 0.
template <typename Kind>
class SpawnSetting {
public:
    using Setting = typename Kind::Setting;

    SpawnSetting() noexcept : error_(Kind::make(&setting_)), made_(error_ == 0) {}
    ~SpawnSetting() {
        if (made_) Kind::destroy(&setting_);
    }
    SpawnSetting(const SpawnSetting&) = delete;
    SpawnSetting& operator=(const SpawnSetting&) = delete;

    // Takes the next step of the setup, unless one before it has failed.
    template <typename Step>
    void then(Step step) noexcept {
        if (error_ == 0) error_ = step(&setting_);
    }

    int error() const noexcept { return error_; }
    const Setting* get() const noexcept { return &setting_; }

private:
    Setting setting_;
    int error_;
    bool made_;
};

using SpawnAttributes = SpawnSetting<Attributes>;
using SpawnFileActions = SpawnSetting<FileActions>;

// Every signal at its default disposition (an ignored SIGPIPE would otherwise be inherited) and
// nothing blocked in the child, and on macOS no descriptor inherited but those the file actions name.
void setDefaults(SpawnAttributes& attributes) noexcept {
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    const auto flags = static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | inheritanceFlags());
    attributes.then([&](posix_spawnattr_t* setting) { return ::posix_spawnattr_setsigdefault(setting, &all); });
    attributes.then([&](posix_spawnattr_t* setting) { return ::posix_spawnattr_setsigmask(setting, &none); });
    attributes.then([&](posix_spawnattr_t* setting) { return ::posix_spawnattr_setflags(setting, flags); });
}

// The three standard streams (on macOS named as the only ones inherited), standard error
// optionally to /dev/null.
void setStandardStreams(SpawnFileActions& actions, StandardError standardError) noexcept {
    actions.then(inheritStandardStreamsOnly);
    if (standardError == StandardError::discarded) {
        actions.then([](posix_spawn_file_actions_t* setting) {
            return ::posix_spawn_file_actions_addopen(setting, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        });
    }
}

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
    SpawnAttributes attributes;
    setDefaults(attributes);
    if (attributes.error()) return {0, attributes.error()};
    SpawnFileActions fileActions;
    setStandardStreams(fileActions, standardError);
    if (fileActions.error()) return {0, fileActions.error()};
    Spawned spawned;
    spawned.error = ::posix_spawn(&spawned.child, program.c_str(), fileActions.get(), attributes.get(), argv.data(),
                                  processEnvironment());
    if (spawned.error) spawned.child = 0;
    return spawned;
}

} // namespace Platform
