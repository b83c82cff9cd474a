// The real stub asked for its own version: "--brassard-version" alone prints it on standard output
// without PATH or a compiler; "--version" and "-v" stay the real compiler's.
#include "FakeXcode.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace Brassard::testing;

namespace {

using Args = std::vector<std::string>;

const std::string kVersionLine = "brassard " BRASSARD_VERSION "\n";

TEST(StubOwnVersion, IsPrintedOnlyForTheSoleArgumentWithoutAskingTheCompiler) {
    enum class Path { unset, notXcode, xcode };
    struct Case {
        Args args;
        Path path;
        std::string out;                   // the stub's own output, or the stand-in compiler's
        std::optional<Args> compilerArgs;  // what the compiler was run with, if it ran
    };
    const Case cases[] = {
        {{"--brassard-version"}, Path::unset, kVersionLine, std::nullopt},
        {{"--brassard-version"}, Path::notXcode, kVersionLine, std::nullopt},
        {{"--brassard-version"}, Path::xcode, kVersionLine, std::nullopt},
        {{"--version"}, Path::xcode, "stand-in swiftc answered\n", Args{"--version"}},
        {{"--brassard-version", "x"}, Path::xcode, "", std::nullopt}, // a compile step
        {{"--Brassard-Version"}, Path::xcode, "", std::nullopt},      // a compile step
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " PATH case " + std::to_string(static_cast<int>(c.path)));
        const FakeXcode xcode;
        const std::string work = xcode / "work";
        std::filesystem::create_directories(work);
        const std::optional<std::string> pathVariable =
            c.path == Path::unset ? std::nullopt
                                  : std::optional<std::string>(c.path == Path::xcode ? xcode.binDir() : "/usr/bin:/bin");
        const TestSupport::RunResult run = runStub(c.args, pathVariable, work);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardOutput, c.out);
        EXPECT_EQ(FakeXcode::compilerArgs(xcode.developerDir()), c.compilerArgs);
        EXPECT_TRUE(std::filesystem::is_empty(work));
    }
}

TEST(StubOwnVersion, ThatCannotBeWrittenFailsWithTheReason) {
    const TestSupport::TemporaryFolder folder;
    const auto run = TestSupport::runToEnd({BRASSARD_PATH, {"--brassard-version"}}, {{}, folder.path(), "/dev/full"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardError, "error: cannot write to standard output: No space left on device");
}

} // namespace
