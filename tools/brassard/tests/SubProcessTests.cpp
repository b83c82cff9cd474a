// Starting a program: the spawn's attributes are destroyed on every path, including a failure to
// set them up, which only a stand-in for one of the C library's setters can bring about.
#include "SubProcess.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <dlfcn.h>
#include <system_error>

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

TEST(SubProcess, AttributesAreDestroyedWhenTheirSetupFails) {
    const int before = liveAttributes;
    failSettingFlags = true;
    EXPECT_THROW(Brassard::runSubProcess("/bin/true", {}), std::system_error);
    failSettingFlags = false;
    EXPECT_EQ(liveAttributes, before);
}

extern "C" void ignoreSignal(int) {}

TEST(SubProcess, SignalHandlingIsAsItWasAfterARun) {
    struct sigaction handled {};
    handled.sa_handler = ignoreSignal;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    struct sigaction previousInt {}, previousHup {};
    ASSERT_EQ(::sigaction(SIGINT, &handled, &previousInt), 0);
    ASSERT_EQ(::sigaction(SIGHUP, &ignored, &previousHup), 0);
    sigset_t maskBefore, maskAfter;
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &maskBefore), 0);

    EXPECT_EQ(Brassard::runSubProcess("/bin/sh", {"-c", "exit 3"}), 3);

    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, &previousInt, &after), 0);
    EXPECT_EQ(after.sa_handler, ignoreSignal);
    ASSERT_EQ(::sigaction(SIGHUP, &previousHup, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &maskAfter), 0);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        EXPECT_EQ(sigismember(&maskAfter, signalNumber), sigismember(&maskBefore, signalNumber)) << signalNumber;
    }
}

TEST(SubProcess, AttributesAreDestroyedAfterARun) {
    const int before = liveAttributes;
    EXPECT_EQ(Brassard::runSubProcess("/bin/sh", {"-c", "exit 3"}), 3);
    EXPECT_EQ(liveAttributes, before);
}

} // namespace
