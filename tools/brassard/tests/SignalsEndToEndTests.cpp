// The real stub while it forwards to the compiler: a cancelled build's SIGINT (and SIGTERM, SIGHUP,
// SIGQUIT), sent to the stub alone or to its whole process group, reaches the compiler, the stub
// waits for it and ends with its status, also through a stop of the compiler; a closed standard
// error ends a failing stub with status 1.
#include "ChildRun.hpp"
#include "FakeXcode.hpp"
#include "StopSignals.hpp"
#include "WaitUntil.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

using namespace Brassard::testing;
using TestSupport::BackgroundProcess;
using TestSupport::waitUntil;

namespace {

using Args = std::vector<std::string>;

class StubSignals : public ::testing::Test {
protected:
    FakeXcode xcode;
    std::string work = xcode / "work";

    void SetUp() override {
        std::filesystem::create_directories(work);
        // SIGQUIT's default action writes a core file, which nothing here wants.
        const struct rlimit noCore {0, 0};
        ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
    }

    // The stub started on `args` in the background, leading a process group of its own.
    BackgroundProcess startStub(const Args& args) {
        TestSupport::ChildSetting setting;
        setting.environment = {"PATH=" + xcode.binDir() + ":/usr/bin:/bin"};
        setting.workingDirectory = work;
        setting.ownProcessGroup = true;
        return BackgroundProcess({BRASSARD_PATH, args}, setting);
    }

    std::optional<pid_t> startedCompiler() const { return FakeXcode::startedCompiler(xcode.developerDir()); }

    // A preview-thunk compile step, forwarded to the compiler of the fake Xcode.
    Args previewThunk() const {
        return {"-sdk", xcode.developerDir() + "/Platforms/iPhoneSimulator.platform/Developer/SDKs/iPhoneSimulator.sdk",
                "/src/V.preview-thunk.swift"};
    }
};

using TestSupport::StopCase;

class StubStopSignal : public StubSignals, public testing::WithParamInterface<StopCase> {};

TEST_P(StubStopSignal, CompilerEndedByTheSignalGivesItsNumber) {
    const auto [signalNumber, wholeGroup] = GetParam();
    FakeXcode::setCompilerBehaviour(xcode.developerDir(), FakeXcode::Behaviour::hold);
    BackgroundProcess stub = startStub({"--version"});
    ASSERT_TRUE(waitUntil([&] { return startedCompiler().has_value(); }));
    const pid_t compiler = *startedCompiler();

    wholeGroup ? stub.sendSignalToGroup(signalNumber) : stub.sendSignal(signalNumber);
    EXPECT_EQ(stub.wait().exitStatus, signalNumber);
    EXPECT_NE(::kill(compiler, 0), 0) << "the compiler outlived the stub";
    ::kill(compiler, SIGKILL); // should it have
}

INSTANTIATE_TEST_SUITE_P(Signals, StubStopSignal,
                         TestSupport::allStopCases(), TestSupport::stopCaseName("ToTheStub"));

TEST_F(StubSignals, CompilerThatCatchesTheSignalIsWaitedForAndItsStatusGiven) {
    FakeXcode::setCompilerBehaviour(xcode.developerDir(), FakeXcode::Behaviour::trapStopSignals);
    FakeXcode::setCompilerStatus(xcode.developerDir(), 3);
    for (const bool wholeGroup : {false, true}) {
        SCOPED_TRACE(wholeGroup ? "to the group" : "to the stub");
        FakeXcode::forgetCompilerRuns(xcode.developerDir());
        BackgroundProcess stub = startStub(previewThunk());
        ASSERT_TRUE(waitUntil([&] { return startedCompiler().has_value(); }));

        wholeGroup ? stub.sendSignalToGroup(SIGINT) : stub.sendSignal(SIGINT);
        // Once from the stub, and perhaps once more from the group: the compiler lives on either way.
        ASSERT_TRUE(waitUntil([&] { return !FakeXcode::compilerSignals(xcode.developerDir()).empty(); }));
        const std::string caught = FakeXcode::compilerSignals(xcode.developerDir());
        EXPECT_TRUE(caught == "INT\n" || caught == "INT\nINT\n") << caught;
        EXPECT_FALSE(stub.poll().has_value()) << "the stub ended while its compiler was running";
        FakeXcode::releaseCompiler(xcode.developerDir());
        EXPECT_EQ(stub.wait().exitStatus, 3);
    }
}

TEST_F(StubSignals, CompilerThatStopsAndIsContinuedIsWaitedForToItsEnd) {
    FakeXcode::setCompilerBehaviour(xcode.developerDir(), FakeXcode::Behaviour::stopItself);
    FakeXcode::setCompilerStatus(xcode.developerDir(), 7);
    // A stop is no end: the stub still waits, and still passes on a signal that comes meanwhile,
    // which the stopped compiler gets once it is continued.
    const struct {
        const char* what;
        int signalToTheStub; // 0: none
        int status;
    } cases[] = {{"continued", 0, 7}, {"interrupted while stopped", SIGINT, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeXcode::forgetCompilerRuns(xcode.developerDir());
        BackgroundProcess stub = startStub({"--version"});
        ASSERT_TRUE(waitUntil([&] { return startedCompiler().has_value(); }));
        const pid_t compiler = *startedCompiler();
        if (c.signalToTheStub != 0) stub.sendSignal(c.signalToTheStub);
        // Continued again and again until the stub has ended: a continue that comes before the
        // compiler has stopped itself is followed by another.
        ASSERT_TRUE(waitUntil([&] {
            ::kill(compiler, SIGCONT);
            return stub.poll().has_value();
        }));
        EXPECT_EQ(stub.wait().exitStatus, c.status);
    }
}

TEST_F(StubSignals, ClosedStandardErrorEndsWithStatusOne) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]); // the reader has gone: every write to the pipe fails
    TestSupport::ChildSetting setting;
    setting.workingDirectory = work;
    setting.standardErrorDescriptor = fds[1];
    // No PATH: the stub fails at once, with its message for standard error.
    const auto result = TestSupport::runToEnd({BRASSARD_PATH, {"--version"}}, setting);
    ::close(fds[1]);
    EXPECT_EQ(result.exitStatus, 1) << result;
}

} // namespace
