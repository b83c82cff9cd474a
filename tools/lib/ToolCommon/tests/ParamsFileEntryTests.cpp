// The entry operation as a real process: the example tool run with arguments or one "@file",
// and every failure (unreadable file, parse error, error from the run) through the error exit.
#include "ChildRun.hpp"
#include "Files.hpp"
#include "TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace {

using TestSupport::TemporaryFolder;

// "@" and the path: the one argument that names a parameter file.
std::string atPath(const std::filesystem::path& path) {
    // The path is appended as it is, without quoting: "/t/params" becomes "@/t/params".
    std::string reference = "@";
    reference += path.string();
    return reference;
}

// The example tool run in this process's environment.
TestSupport::RunResult runExample(const std::vector<std::string>& arguments) {
    return TestSupport::runToEnd({EXAMPLE_TOOL_PATH, arguments}, {TestSupport::thisEnvironment()});
}

// What the example prints for the default options and these positional arguments.
std::string printed(const std::vector<std::string>& arguments, const std::string& mode = "xcode",
                    const std::string& version = "1.0.0") {
    // Each argument gets brackets and a line of its own, so that empty ones and outer blanks show
    // up: {"", " x"} gives "[]" and then "[ x]".
    std::string text = "mode: " + mode + "\nversion: " + version + "\n";
    for (const std::string& argument : arguments) {
        text += '[';
        text += argument;
        text += "]\n";
    }
    return text;
}

// What the error exit writes after the description of an error from the run.
const std::string kErrorExitEnd = "\nRun with --help for more information.\n";

// A precondition failure of `file` raised with `message`, as the error exit writes it; the line,
// which only the source knows, is the number that `reported` names there.
std::string preconditionAsReported(const std::string& reported, const std::string& file, const std::string& message) {
    // The head runs up to the colon before the line number. `rfind` with position 0 matches only
    // at the very start, so the text must begin with it.
    const std::string head = "Internal precondition failure:\n" + file + ":";
    // Takes the run of digits right after the head: a report going on with "12: broken" gives
    // "12". Should the digits reach the end of the text, the length computed from npos is still
    // larger than what is left, and `substr` cuts it there.
    const std::string line = reported.rfind(head, 0) == 0
                                 ? reported.substr(head.size(), reported.find_first_not_of("0123456789", head.size()) - head.size())
                                 : "";
    // Without the head or without digits, "(no line)" takes the number's place. The comparison
    // then fails with a readable difference, so borrowing the number from the report cannot hide a
    // malformed one.
    return head + (line.empty() ? "(no line)" : line) + ": " + message + "\nPlease file a bug report at " +
           TOOLCOMMON_ISSUE_TRACKER_URL + kErrorExitEnd;
}

TEST(ParamsFileEntry, ExpandsASingleParameterFile) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string output;
    };
    // Each complete line is one argument, with no shell-like splitting or trimming: "\none two\n\n
    // three  \n\n" is five lines, three of them empty. Text after the last line feed is dropped,
    // so "a\nb" gives just "a". Options work as on the command line, with the value on the line
    // after its name; version "01.2" is printed as "1.2.0".
    const Case cases[] = {
        {"empty", "", printed({})},
        {"plain", "a\nb\n", printed({"a", "b"})},
        {"spaces and empty lines", "\none two\n\n  three  \n\n", printed({"", "one two", "", "  three  ", ""})},
        {"carriage returns stay", "a\r\n", printed({"a\r"})},
        {"no nested expansion", "@other\n", printed({"@other"})},
        {"options", "--mode\nbazel\n--version\n01.2\nx\n", printed({"x"}, "bazel", "1.2.0")},
        {"last line without line feed", "a\nb", printed({"a"})},
    };
    const TemporaryFolder folder;
    for (const Case& c : cases) {
        const auto path = TestSupport::writeFile(folder / "params", c.bytes);
        const TestSupport::RunResult result = runExample({atPath(path)});
        EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
        EXPECT_EQ(result.standardOutput, c.output) << c.name;
        EXPECT_EQ(result.standardError, "") << c.name;
    }
}

TEST(ParamsFileEntry, PassesArgumentsThroughWhenNotASingleParameterFile) {
    const TemporaryFolder folder;
    // The file holds options on purpose: if it were expanded by mistake, the output would show
    // mode bazel, where the cases below expect the default xcode.
    const std::string reference = atPath(TestSupport::writeFile(folder / "params", "--mode\nbazel\n"));
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
    };
    // Expansion needs the reference to be the sole argument. Next to any other argument, even a
    // second reference, it stays an ordinary text and is printed with its "@". The last case shows
    // that an empty argument survives as a positional one.
    const Case cases[] = {
        {{}, printed({})},
        {{"single"}, printed({"single"})},
        {{reference, "other"}, printed({reference, "other"})},
        {{"other", reference}, printed({"other", reference})},
        {{reference, reference}, printed({reference, reference})},
        {{"--mode", "bazel", "--version", "2", "x y", ""}, printed({"x y", ""}, "bazel", "2.0.0")},
    };
    for (const Case& c : cases) {
        const TestSupport::RunResult result = runExample(c.arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, c.output);
    }
}

TEST(ParamsFileEntry, TakesARelativePathFromTheWorkingDirectory) {
    const TemporaryFolder folder;
    TestSupport::writeFile(folder / "params", "relative\n");
    // The shell changes directory for the child alone, leaving the test's own untouched. "sh"
    // fills $0, the folder is $1 and the tool $2, so neither path needs quoting inside the script.
    // The tool's path is used after the `cd`, so it has to be valid from there. `exec` makes the
    // status that of the tool itself.
    const TestSupport::RunResult result =
        TestSupport::runToEnd({"/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" @params", "sh", folder.path().string(), EXAMPLE_TOOL_PATH}},
                              {TestSupport::thisEnvironment()});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, printed({"relative"}));
}

TEST(ParamsFileEntry, MissingParameterFileGoesToTheErrorExitWithoutParsing) {
    const TemporaryFolder folder;
    const std::filesystem::path missing = folder.path() / "missing";
    // A bare "@" counts as a reference too, to an empty path.
    for (const std::string& reference : {atPath(missing), std::string("@")}) {
        const TestSupport::RunResult result = runExample({reference});
        EXPECT_EQ(result.exitStatus, 1) << reference;
        EXPECT_EQ(result.standardOutput, "") << reference;
        // `substr(1)` drops the "@", so the error names the path alone; for the bare "@" the
        // brackets are empty.
        EXPECT_EQ(result.standardError,
                  "filesystem error: cannot open: No such file or directory [" + reference.substr(1) + "]" + kErrorExitEnd);
    }
}

TEST(ParamsFileEntry, UndecodableParameterFileIsReportedByItsDescription) {
    const TemporaryFolder folder;
    // The byte 0xFF never occurs in UTF-8. The valid line before it must not lead to a partial
    // run: the lines are gathered completely before anything is parsed, so standard output stays
    // empty.
    const auto path = TestSupport::writeFile(folder / "params", "ok\n\xFF\n");
    const TestSupport::RunResult result = runExample({atPath(path)});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    // The error names the library source that raised it, while the path of the parameter file
    // stands in quotes inside the message.
    EXPECT_EQ(result.standardError, preconditionAsReported(result.standardError, "tools/lib/ToolCommon/src/URL+Extensions",
                                                           "\"" + path.string() + "\": Invalid (non-UTF8) data"));
}

TEST(ParamsFileEntry, ParseErrorsGoToTheParsersErrorExit) {
    const TemporaryFolder folder;
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A rejected value is quoted back after its option, and an empty one leaves the text ending in
    // "= ". A version of four numbers or with a suffix does not convert. The case with a parameter
    // file shows that a bad value from a file is reported just like one typed directly.
    const Case cases[] = {
        {{"--mode", "Xcode"}, "Could not convert: --mode = Xcode"},
        {{"--mode", ""}, "Could not convert: --mode = "},
        {{"--version", "1.2.3.4"}, "Could not convert: --version = 1.2.3.4"},
        {{atPath(TestSupport::writeFile(folder / "params", "--version\n1.0-beta\n"))}, "Could not convert: --version = 1.0-beta"},
        {{"--unknown"}, "--unknown"},
    };
    for (const Case& c : cases) {
        const TestSupport::RunResult result = runExample(c.arguments);
        // The exact status is left open, unlike the 1 expected for errors from the run, but the
        // process must have exited by itself.
        EXPECT_NE(result.exitStatus, 0) << c.message;
        EXPECT_TRUE(result.exited) << c.message;
        EXPECT_EQ(result.standardOutput, "") << c.message;
        // Only searched for, not compared whole, because the wording around it is the parser's
        // own. For the unknown option just its name is required.
        EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
    }
}

TEST(ParamsFileEntry, ErrorsFromAnAsynchronousRunAreReportedByTheirDescription) {
    const TestSupport::RunResult usage = runExample({"fail", "the message"});
    EXPECT_EQ(usage.exitStatus, 1);
    EXPECT_EQ(usage.standardOutput, "");
    // A usage error appears as its bare message, followed by the hint about --help.
    EXPECT_EQ(usage.standardError, "the message" + kErrorExitEnd);

    const TemporaryFolder folder;
    // The file supplies the subcommand as well as its option and value, so an error from a run
    // started through a parameter file takes the same exit as one started directly.
    const auto path = TestSupport::writeFile(folder / "params", "fail\n--precondition\nbroken\n");
    const TestSupport::RunResult precondition = runExample({atPath(path)});
    EXPECT_EQ(precondition.exitStatus, 1);
    // The precondition is raised in the example's own source, so that file is named here and not
    // one of the library's.
    EXPECT_EQ(precondition.standardError,
              preconditionAsReported(precondition.standardError, "tools/lib/ToolCommon/example/ParamsFileExample", "broken"));
}

TEST(ParamsFileEntry, HelpShowsTheDefaultsAsRawTextAndFull) {
    const TestSupport::RunResult result = runExample({"--help"});
    // Asking for help is no failure: it exits with 0 and writes to standard output.
    EXPECT_EQ(result.exitStatus, 0);
    // The defaults appear as a user would type them: the mode by its raw text, not a number, and
    // the version with all three of its parts.
    EXPECT_NE(result.standardOutput.find("--mode TEXT=xcode"), std::string::npos) << result.standardOutput;
    EXPECT_NE(result.standardOutput.find("--version TEXT=1.0.0"), std::string::npos) << result.standardOutput;
}

} // namespace
