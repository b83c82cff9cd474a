// parseParamsFile: one argument per line exactly as read, and the reading errors unchanged; the
// entry operation and setAsyncCallback where a process test cannot reach them.
#include "ParamsFile.hpp"

#include "Errors.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using TestSupport::TemporaryFolder;

using ToolCommon::parseParamsFile;

// Only a line feed ends an argument. Blanks, quotes, backslashes, "#" and "@" come through as they
// are, and so does a carriage return: "crlf\r\n" gives "crlf\r". Text after the last line feed is
// dropped, so "a\nlast without line feed" gives just "a".
TEST(ParseParamsFile, TakesEachLineAsOneArgumentUnchanged) {
    struct Case {
        std::string bytes;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\n", {""}},
        {"  two words  \n\t\n", {"  two words  ", "\t"}},
        {"\"quoted\"\n'single'\nback\\slash\n", {"\"quoted\"", "'single'", "back\\slash"}},
        {"# not a comment\n", {"# not a comment"}},
        {"@nested\n", {"@nested"}},
        {"crlf\r\n", {"crlf\r"}},
        {"a\nlast without line feed", {"a"}},
    };
    const TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        // The post-increment gives each case a file name of its own (params0, params1 and so on),
        // so a case cannot pass on bytes left by the one before it.
        const auto path = TestSupport::writeFile(folder / ("params" + std::to_string(index++)), c.bytes);
        EXPECT_EQ(parseParamsFile(path.string()), c.arguments) << c.bytes;
    }
}

TEST(ParseParamsFile, MissingFileFailsWithThePlatformErrorNamingIt) {
    const TemporaryFolder folder;
    const std::string path = (folder.path() / "missing").string();
    try {
        // If the call returns, FAIL ends the test. An exception of another type is not caught here
        // and reaches GoogleTest, which reports it as a failure too.
        parseParamsFile(path);
        FAIL() << "read a missing file";
    } catch (const ToolCommon::FileError& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path(), path);
        EXPECT_EQ(std::string(error.what()), "filesystem error: cannot open: No such file or directory [" + path + "]");
    }
}

// 0xC3 opens a two-byte sequence, but 0x28 is "(" and no continuation byte. The valid line "ok"
// before it does not help: the whole call throws and the caller gets no partial list.
TEST(ParseParamsFile, InvalidUTF8FailsWithThePreconditionError) {
    const TemporaryFolder folder;
    const auto path = TestSupport::writeFile(folder / "params", "ok\n\xC3\x28\n");
    try {
        parseParamsFile(path.string());
        FAIL() << "accepted invalid UTF-8";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "\"" + path.string() + "\": Invalid (non-UTF8) data");
    }
}

// The working directory changed to `folder` for the object's life.
class InsideFolder {
public:
    // The old directory is stored before the body changes it. If the change throws, the destructor
    // does not run, and there is nothing to restore. The working directory belongs to the whole
    // process, so other threads see the change as well.
    explicit InsideFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // chdir reports failure by its result, which is dropped on purpose: an exception leaving a
    // destructor would end the process.
    ~InsideFolder() { static_cast<void>(::chdir(previous_.c_str())); }
    // A copy would restore the directory a second time, possibly while the first object still
    // needs it changed.
    InsideFolder(const InsideFolder&) = delete;
    InsideFolder& operator=(const InsideFolder&) = delete;

private:
    std::filesystem::path previous_;
};

TEST(ParseParamsFile, RelativePathIsReadAndReportedAsItsAbsolutePath) {
    const TemporaryFolder folder;
    TestSupport::writeFile(folder / "good.txt", "a\n");
    TestSupport::writeFile(folder / "bad.txt", "\xC3\x28\n");
    // Declared after `folder`, hence destroyed first: the process leaves the folder before it is
    // deleted.
    const InsideFolder inside(folder.path());
    EXPECT_EQ(parseParamsFile("good.txt"), std::vector<std::string>{"a"});
    try {
        parseParamsFile("bad.txt");
        FAIL() << "accepted invalid UTF-8";
    } catch (const ToolCommon::PreconditionError& error) {
        // Built from current_path() and not from folder.path(), because the two can differ in
        // spelling when the temporary directory is reached through a symbolic link.
        const std::string absolute = (std::filesystem::current_path() / "bad.txt").string();
        EXPECT_EQ(error.message(), "\"" + absolute + "\": Invalid (non-UTF8) data");
    }
    try {
        parseParamsFile("missing.txt");
        FAIL() << "read a missing file";
    } catch (const ToolCommon::FileError& error) {
        EXPECT_EQ(error.path(), std::filesystem::current_path() / "missing.txt");
    }
}

TEST(ParseParamsFile, RelativePathInAWorkingDirectoryThatIsGoneFailsNamingIt) {
    const TemporaryFolder folder;
    std::filesystem::create_directory(folder.path() / "gone");
    const InsideFolder inside(folder.path() / "gone");
    // Removing the directory the process stands in leaves it without a path, so the relative name
    // cannot be made absolute. That is why the expected message carries the bare "params".
    std::filesystem::remove(folder.path() / "gone");
    try {
        parseParamsFile("params");
        FAIL() << "read a file in a folder that is gone";
    } catch (const ToolCommon::FileError& error) {
        EXPECT_EQ(std::string(error.what()), "filesystem error: cannot make absolute path: No such file or directory [params]");
    }
}

TEST(ParseAsRootSupportingParamsFile, AThrownValueThatIsNoExceptionIsAnUnknownErrorWithStatusOne) {
    CLI::App app("thrower", "thrower");
    // An int does not derive from std::exception, so a handler for that type alone would let it
    // through.
    app.callback([] { throw 42; });
    const char* const argv[] = {"thrower"};
    ::testing::internal::CaptureStderr();
    // Starts at -1 so that a call that throws, and so assigns nothing, cannot pass for the
    // expected status 1.
    int status = -1;
    EXPECT_NO_THROW(status = ToolCommon::parseAsRootSupportingParamsFile(app, 1, argv));
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(standardError, "unknown error\nRun with --help for more information.\n");
}

TEST(SetAsyncCallback, ARunThatReturnsAnEmptyFutureIsAPreconditionFailure) {
    CLI::App app("tool", "tool");
    // A default-constructed future has no shared state, and waiting on it is undefined behaviour,
    // so it has to be detected before the wait.
    ToolCommon::setAsyncCallback(app, [] { return std::future<void>(); });
    try {
        app.parse(std::vector<std::string>{});
        FAIL() << "an empty future was waited for";
    } catch (const ToolCommon::PreconditionError& error) {
        EXPECT_EQ(error.message(), "The asynchronous run of command \"tool\" returned an empty future");
        EXPECT_EQ(error.file(), "tools/lib/ToolCommon/src/ParamsFile");
    }

    // Through the entry operation: reported like any other failure, with status 1.
    const char* const argv[] = {"tool"};
    ::testing::internal::CaptureStderr();
    const int status = ToolCommon::parseAsRootSupportingParamsFile(app, 1, argv);
    const std::string standardError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    // rfind from position 0 can match only at the start, which makes this a prefix check. The line
    // number that follows the colon is left out, and the next check resumes after it.
    EXPECT_EQ(standardError.rfind("Internal precondition failure:\ntools/lib/ToolCommon/src/ParamsFile:", 0), 0u)
        << standardError;
    EXPECT_NE(standardError.find(": The asynchronous run of command \"tool\" returned an empty future\nPlease file a "
                                 "bug report at " TOOLCOMMON_ISSUE_TRACKER_URL),
              std::string::npos)
        << standardError;
}

TEST(SetAsyncCallback, IsTheCommandsOneCallbackSoALaterCallbackReplacesIt) {
    CLI::App app("tool", "tool");
    bool asynchronousRan = false;
    bool ordinaryRan = false;
    ToolCommon::setAsyncCallback(app, [&asynchronousRan] {
        asynchronousRan = true;
        // The promise is fulfilled before its future is returned. Should this callback run after
        // all, the wait would end at once and the flag would fail the test instead of a hang.
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    });
    app.callback([&ordinaryRan] { ordinaryRan = true; });
    const char* const argv[] = {"tool"};
    EXPECT_EQ(ToolCommon::parseAsRootSupportingParamsFile(app, 1, argv), 0);
    EXPECT_TRUE(ordinaryRan);
    EXPECT_FALSE(asynchronousRan);
}

} // namespace
