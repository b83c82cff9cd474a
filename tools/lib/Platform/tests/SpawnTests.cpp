// Starting a child: the setting it starts in (every signal at its default, none blocked, this
// process's environment, standard error as asked), a start that fails as its error number, and the
// spawn's attributes destroyed on every path, which only a stand-in for one of the C library's
// setters can show for a failed setup.
#include "IgnoredSignals.hpp"
#include "Spawn.hpp"
#include "TrueProgram.hpp"
#include "Wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <string>

// <spawn.h> is left out on purpose: the stand-ins below are defined with C linkage under the C
// library's names, which the linker prefers to the library's own, and only need a pointer.
namespace {

std::atomic<int> liveAttributes{0};
std::atomic<bool> failSettingFlags{false};

template <typename Function>
Function* libraryFunction(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int posix_spawnattr_init(void* attributes) {
    static auto* const library = libraryFunction<int(void*)>("posix_spawnattr_init");
    const int error = library(attributes);
    if (error == 0) ++liveAttributes;
    return error;
}

extern "C" int posix_spawnattr_destroy(void* attributes) {
    static auto* const library = libraryFunction<int(void*)>("posix_spawnattr_destroy");
    --liveAttributes;
    return library(attributes);
}

extern "C" int posix_spawnattr_setflags(void* attributes, short flags) {
    static auto* const library = libraryFunction<int(void*, short)>("posix_spawnattr_setflags");
    if (failSettingFlags) return EINVAL;
    return library(attributes, flags);
}

namespace {

using Platform::StandardError;

// Runs `script` with /bin/sh to its end: its status, or -1 when it could not be started.
int runScript(const std::string& script, StandardError standardError = StandardError::inherited) {
    const Platform::Spawned spawned = Platform::spawn("/bin/sh", {"-c", script}, standardError);
    EXPECT_EQ(spawned.error, 0) << script;
    if (spawned.error) return -1;
    const Platform::Reaped reaped = Platform::reap(spawned.child);
    EXPECT_EQ(reaped.error, 0) << script;
    return reaped.status;
}

TEST(Spawn, ChildStartsWithEverySignalAtItsDefaultAndNoneBlocked) {
    // Here SIGPIPE is ignored, as in both programs, and SIGUSR2 blocked; a child that sends itself
    // either is ended by it only if it has neither.
    Platform::ignoreSignalsThatHideWriteErrors();
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    EXPECT_EQ(runScript("kill -PIPE $$; exit 0"), SIGPIPE);
    EXPECT_EQ(runScript("kill -USR2 $$; exit 0"), SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
}

TEST(Spawn, ChildGetsThisProcesssEnvironmentAsItIsNow) {
    ASSERT_EQ(::setenv("PLATFORM_SPAWN_TEST", "set just now", 1), 0);
    EXPECT_EQ(runScript("test \"$PLATFORM_SPAWN_TEST\" = 'set just now'"), 0);
    ASSERT_EQ(::unsetenv("PLATFORM_SPAWN_TEST"), 0);
    EXPECT_EQ(runScript("test -z \"${PLATFORM_SPAWN_TEST+set}\""), 0);
}

TEST(Spawn, StandardErrorIsThisProcesssOrDiscarded) {
    const struct {
        StandardError standardError;
        const char* expected;
    } cases[] = {{StandardError::inherited, "to standard error\n"}, {StandardError::discarded, ""}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        const int status = runScript("echo 'to standard error' >&2", c.standardError);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
        EXPECT_EQ(status, 0);
    }
}

TEST(Spawn, AProgramThatCannotStartGivesItsErrorNumberAndNoChild) {
    const struct {
        const char* program;
        int error;
    } cases[] = {{"/no/such/program", ENOENT}, {"/", EACCES}};
    for (const auto& c : cases) {
        const Platform::Spawned spawned = Platform::spawn(c.program, {}, StandardError::inherited);
        EXPECT_EQ(spawned.error, c.error) << c.program;
        EXPECT_EQ(spawned.child, 0) << c.program;
    }
}

TEST(Spawn, AttributesAreDestroyedWhenTheirSetupFails) {
    const int before = liveAttributes;
    failSettingFlags = true;
    const Platform::Spawned spawned = Platform::spawn(TestSupport::kTrueProgram, {}, StandardError::inherited);
    failSettingFlags = false;
    EXPECT_EQ(spawned.error, EINVAL);
    EXPECT_EQ(spawned.child, 0);
    EXPECT_EQ(liveAttributes, before);
}

TEST(Spawn, AttributesAreDestroyedAfterARun) {
    const int before = liveAttributes;
    EXPECT_EQ(runScript("exit 3"), 3);
    EXPECT_EQ(liveAttributes, before);
}

} // namespace
