// The Run Script phase's script run as Xcode runs it, under dash, bash and sh with set -u: the
// filelists it hands to corvelle from the input files and input file lists, and its messages.
#include "ChildRun.hpp"
#include "DriverFixture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace EndToEnd {
namespace {

namespace fs = std::filesystem;

// A stand-in corvelle: records its arguments (each ended by a NUL) and its parent's process id
// beside itself, and ends with STAND_IN_STATUS (after a message) when that is set.
const char* const kStandIn = R"SH(#!/bin/sh
for argument in "$@"; do printf '%s\0' "$argument"; done >"$0.arguments"
echo "$PPID" >"$0.parent"
if [ -n "${STAND_IN_STATUS-}" ]; then
  printf 'stand-in failed' >&2
  exit "$STAND_IN_STATUS"
fi
)SH";

// How the script is started: an interpreter with its options before the script, or (empty) the
// script itself through its "#!" line.
struct Interpreter {
    // Names the interpreter in failure messages, with its options, as in "bash --posix -u".
    std::string name;
    // The program's path first, then its options. Empty means that there is no interpreter to name
    // and the script is executed directly.
    std::vector<std::string> command;
};

// The "#!" start comes first and is always present. Bash is listed twice because its POSIX mode
// treats some syntax differently from its normal mode.
std::vector<Interpreter> interpreters() {
    std::vector<Interpreter> found{{"#!", {}}};
    const std::pair<const char*, std::vector<std::string>> wanted[] = {
        {"dash", {"-u"}}, {"bash", {"-u"}}, {"bash", {"--posix", "-u"}}, {"sh", {"-u"}}};
    for (const auto& [name, options] : wanted) {
        const auto program = TestSupport::systemProgram(name);
        if (!program) {
            // A missing shell fails the test but doesn't end it, so the script is still tried
            // under the shells that were found.
            ADD_FAILURE() << "no " << name << " in /usr/bin, /bin, /usr/sbin or /sbin";
            continue;
        }
        std::vector<std::string> command{program->string()};
        command.insert(command.end(), options.begin(), options.end());
        std::string label = name;
        for (const auto& option : options) label += " " + option;
        found.push_back({label, command});
    }
    return found;
}

std::vector<std::string> splitAtNul(const std::string& bytes) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\0', start);
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

void makeExecutable(const fs::path& path) {
    // The bits add up to 0755: 0700 for the owner, 0050 for the group and 0005 for others.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

class PhaseScriptTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        fs::create_directories(pathIn("bin"));
        fs::copy_file(PHASE_SCRIPT_SOURCE, script());
        makeExecutable(script());
        writeFile(pathIn("bin/corvelle"), kStandIn);
        makeExecutable(standIn());
        // The space in the folder's name would split the path into two arguments if the script
        // used it without quotes.
        settings = {{"BAZEL_EXECUTION_ROOT", makeFolder("execution root").string()}};
    }

    fs::path script() const { return pathIn("bin/corvelle-phase"); }
    fs::path standIn() const { return pathIn("bin/corvelle"); }

    // Runs the script with exactly `settings` as its environment.
    RunResult runPhase(const Interpreter& interpreter, const fs::path& workingDirectory = {}) {
        // With no command the system picks the interpreter from the script's first line, so that
        // line is tested as well.
        if (interpreter.command.empty()) return runProgram(script(), {}, settings, workingDirectory);
        // The first element is the program itself and is passed separately. What follows are its
        // options and then the script, as in "dash -u corvelle-phase" with full paths.
        std::vector<std::string> arguments(interpreter.command.begin() + 1, interpreter.command.end());
        arguments.push_back(script().string());
        return runProgram(interpreter.command.front(), arguments, settings, workingDirectory);
    }

    // The arguments the stand-in was last run with, and forgets them; nothing when it did not run.
    std::optional<std::vector<std::string>> takeStandInArguments(const fs::path& standInPath) {
        const fs::path record = standInPath.string() + ".arguments";
        if (!fs::exists(record)) return std::nullopt;
        auto arguments = splitAtNul(readFile(record));
        // Without the removal, a later case in which corvelle must not run would find this run's
        // arguments.
        fs::remove(record);
        return arguments;
    }

    // Kept apart from the driver's `environment`, which a test has to copy in if the script's
    // child needs it.
    Environment settings;
};

TEST_F(PhaseScriptTest, HandsTheInputFilesThenEachListsLinesToCorvelleInOrder) {
    const std::string app = filelist("Bazel Out/App.indexstore-filelist", {}).string();
    // The name holds a star, both kinds of quotes, a dollar variable, spaces and a backslash. A
    // shell would change each of these if the script expanded or split the line, and corvelle must
    // get the name exactly as it is.
    const std::string modules = filelist("Bazel Out/Mod*ules \"q\" 'q' $HOME \\.indexstore-filelist", {}).string();
    const std::string tests = filelist("Bazel Out/Tests.indexstore-filelist", {}).string();
    // As Xcode writes a list with its build settings expanded; the last line has no line feed.
    const std::string indexStores =
        writeFile(pathIn("lists/Index Stores.xcfilelist"),
                  "# the app's filelists\n\n  " + app + "  \r\n\t\n# " + tests + "\n\t" + modules).string();
    const std::string more = writeFile(pathIn("lists/Tests.xcfilelist"), tests + "\n").string();
    // A list with nothing but a comment and a blank line is valid and adds no filelist.
    const std::string empty = writeFile(pathIn("lists/Empty.xcfilelist"), "# none yet\n\n").string();
    const std::string root = settings["BAZEL_EXECUTION_ROOT"];

    struct Case {
        std::string name;
        Environment inputs;
        std::vector<std::string> filelists; // empty: corvelle is not run
    };
    // The "Index Stores" list yields app and modules: blanks around a name, the carriage return,
    // blank lines and lines starting with "#" are dropped, and the last line counts without a line
    // feed. In the last row, tests comes from an input file and again from the third list, and
    // both are passed on, as duplicates are kept.
    const Case cases[] = {
        {"no input settings at all", {}, {}},
        {"no input file", {{"SCRIPT_INPUT_FILE_COUNT", "0"}, {"SCRIPT_INPUT_FILE_LIST_COUNT", "0"}}, {}},
        {"a list of no filelist", {{"SCRIPT_INPUT_FILE_LIST_COUNT", "1"}, {"SCRIPT_INPUT_FILE_LIST_0", empty}}, {}},
        {"one input file", {{"SCRIPT_INPUT_FILE_COUNT", "1"}, {"SCRIPT_INPUT_FILE_0", app}}, {app}},
        {"several input files",
         {{"SCRIPT_INPUT_FILE_COUNT", "3"},
          {"SCRIPT_INPUT_FILE_0", modules},
          {"SCRIPT_INPUT_FILE_1", app},
          {"SCRIPT_INPUT_FILE_2", tests},
          {"SCRIPT_INPUT_FILE_LIST_COUNT", "0"}},
         {modules, app, tests}},
        {"an input file list",
         {{"SCRIPT_INPUT_FILE_COUNT", "0"}, {"SCRIPT_INPUT_FILE_LIST_COUNT", "1"}, {"SCRIPT_INPUT_FILE_LIST_0", indexStores}},
         {app, modules}},
        {"input files and three lists",
         {{"SCRIPT_INPUT_FILE_COUNT", "1"},
          {"SCRIPT_INPUT_FILE_0", tests},
          {"SCRIPT_INPUT_FILE_LIST_COUNT", "3"},
          {"SCRIPT_INPUT_FILE_LIST_0", indexStores},
          {"SCRIPT_INPUT_FILE_LIST_1", empty},
          {"SCRIPT_INPUT_FILE_LIST_2", more}},
         {tests, app, modules, tests}},
    };
    const Environment base = settings;
    for (const auto& interpreter : interpreters()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(interpreter.name + ": " + c.name);
            // Each case starts again from the base, so counts and names set by the case before
            // don't carry over.
            settings = base;
            settings.insert(c.inputs.begin(), c.inputs.end());
            const auto result = runPhase(interpreter);
            EXPECT_TRUE(result.succeeded()) << result;
            EXPECT_EQ(result.standardOutput, "");
            // Having nothing to import is a warning and not an error: the script still succeeds,
            // but corvelle must not have been started at all.
            if (c.filelists.empty()) {
                EXPECT_EQ(result.standardError, "warning: corvelle-phase: the phase names no filelist (no input file, "
                                                "no line in an input file list), so nothing is imported\n");
                EXPECT_EQ(takeStandInArguments(standIn()), std::nullopt);
            } else {
                EXPECT_EQ(result.standardError, "");
                // The execution root is the first argument, before the filelists. For the "one
                // input file" case the whole list is root, app.
                std::vector<std::string> expected{root};
                expected.insert(expected.end(), c.filelists.begin(), c.filelists.end());
                EXPECT_EQ(takeStandInArguments(standIn()), expected);
            }
        }
    }
}

TEST_F(PhaseScriptTest, SomethingMissingIsAnErrorThatNamesIt) {
    const std::string app = filelist("App.indexstore-filelist", {}).string();
    const std::string gone = pathIn("Bazel Out/Gone.indexstore-filelist").string();
    const std::string list = writeFile(pathIn("lists/App.xcfilelist"), "# one\n" + app + "\n\n" + gone + "\n").string();
    // The line begins with a build setting still in its unexpanded form. The script has to report
    // that and not just a file that isn't there.
    const std::string unexpanded = writeFile(pathIn("lists/Raw.xcfilelist"), "$(PROJECT_DIR)/App.indexstore-filelist\n").string();
    const std::string elsewhere = pathIn("elsewhere/corvelle").string();
    // A complete and valid input, so that each case's own change is the one thing wrong.
    const Environment oneFile = {{"SCRIPT_INPUT_FILE_COUNT", "1"}, {"SCRIPT_INPUT_FILE_0", app}};

    struct Case {
        std::string name;
        // Applied on top of the valid settings. Removing a setting differs from setting it to
        // nothing, because under -u reading an unset variable is itself an error in the shell.
        Environment changes;            // set (an empty value removes the setting)
        std::string message;            // after "error: corvelle-phase: ", ended by a line feed
        bool withoutInterpreter = false; // started as plain "corvelle-phase", found on no path
    };
    // Counts must be plain digits, so "1 " and "-1" are both refused. A count of 2 with just
    // SCRIPT_INPUT_FILE_0 set must name SCRIPT_INPUT_FILE_1, since numbering starts at 0.
    const Case cases[] = {
        {"no execution root",
         {{"BAZEL_EXECUTION_ROOT", ""}},
         "BAZEL_EXECUTION_ROOT is not set; set it, as a build setting or in the phase, to the output of "
         "\"bazel info execution_root\""},
        {"an execution root that is no folder",
         {{"BAZEL_EXECUTION_ROOT", app}},
         "BAZEL_EXECUTION_ROOT names \"" + app + "\", which is not a folder"},
        {"a CORVELLE that is no program",
         {{"CORVELLE", elsewhere}},
         "CORVELLE names \"" + elsewhere + "\", which is not a program"},
        {"no corvelle beside the script",
         {},
         "there is no corvelle program beside this script at \"./corvelle\"; set CORVELLE to its path",
         true},
        {"a count that is no number",
         {{"SCRIPT_INPUT_FILE_COUNT", "1 "}},
         "SCRIPT_INPUT_FILE_COUNT is \"1 \", not a number"},
        {"a list count that is no number",
         {{"SCRIPT_INPUT_FILE_LIST_COUNT", "-1"}},
         "SCRIPT_INPUT_FILE_LIST_COUNT is \"-1\", not a number"},
        {"fewer input files than counted",
         {{"SCRIPT_INPUT_FILE_COUNT", "2"}},
         "SCRIPT_INPUT_FILE_1 is not set, though SCRIPT_INPUT_FILE_COUNT is 2"},
        {"fewer lists than counted",
         {{"SCRIPT_INPUT_FILE_LIST_COUNT", "1"}},
         "SCRIPT_INPUT_FILE_LIST_0 is not set, though SCRIPT_INPUT_FILE_LIST_COUNT is 1"},
        {"an input file that is not there",
         {{"SCRIPT_INPUT_FILE_COUNT", "2"}, {"SCRIPT_INPUT_FILE_1", gone}},
         "input file SCRIPT_INPUT_FILE_1 names \"" + gone + "\", which is not a file"},
        {"a list that is not there",
         {{"SCRIPT_INPUT_FILE_LIST_COUNT", "1"}, {"SCRIPT_INPUT_FILE_LIST_0", gone}},
         "input file list SCRIPT_INPUT_FILE_LIST_0 names \"" + gone + "\", which is not a readable file"},
        {"a list's line that names no file",
         {{"SCRIPT_INPUT_FILE_LIST_COUNT", "1"}, {"SCRIPT_INPUT_FILE_LIST_0", list}},
         "line 4 of \"" + list + "\" names \"" + gone + "\", which is not a file"},
        {"a list whose build settings were not expanded",
         {{"SCRIPT_INPUT_FILE_LIST_COUNT", "1"}, {"SCRIPT_INPUT_FILE_LIST_0", unexpanded}},
         "line 1 of \"" + unexpanded +
             "\" names \"$(PROJECT_DIR)/App.indexstore-filelist\", which holds a build setting that was not expanded"},
    };
    // Built once from the fixture's settings and the one valid input file, then left unchanged,
    // while `settings` is altered for each case.
    const Environment base = [&] {
        Environment complete = settings;
        complete.insert(oneFile.begin(), oneFile.end());
        return complete;
    }();
    for (const auto& interpreter : interpreters()) {
        for (const auto& c : cases) {
            // This case passes the script's bare name to a shell. The "#!" entry has no command,
            // so there would be no program to start.
            if (c.withoutInterpreter && interpreter.command.empty()) continue;
            SCOPED_TRACE(interpreter.name + ": " + c.name);
            settings = base;
            for (const auto& [name, value] : c.changes) {
                if (value.empty()) {
                    settings.erase(name);
                } else {
                    settings[name] = value;
                }
            }
            RunResult result;
            if (c.withoutInterpreter) {
                // "sh corvelle-phase" in the script's folder, with the stand-in moved away.
                fs::rename(standIn(), pathIn("corvelle.away"));
                std::vector<std::string> arguments(interpreter.command.begin() + 1, interpreter.command.end());
                // With a bare name the script sees no folder in its own path, which is why the
                // expected message speaks of "./corvelle".
                arguments.push_back("corvelle-phase");
                // The shell runs in the script's folder, where it can open the bare name.
                result = runProgram(interpreter.command.front(), arguments, settings, pathIn("bin"));
                // Put back at once, because the cases and interpreters that follow expect a
                // corvelle beside the script.
                fs::rename(pathIn("corvelle.away"), standIn());
            } else {
                result = runPhase(interpreter);
            }
            EXPECT_TRUE(result.exited) << result;
            EXPECT_EQ(result.exitStatus, 1) << result;
            // The whole of standard error is compared, so a second message, or a complaint from
            // the shell itself, fails the case too.
            EXPECT_EQ(result.standardError, "error: corvelle-phase: " + c.message + "\n");
            // The first input file is valid in these cases, yet corvelle must not be started with
            // part of the input.
            EXPECT_EQ(takeStandInArguments(standIn()), std::nullopt);
        }
    }
}

TEST_F(PhaseScriptTest, RunsTheCorvelleThatCORVELLENamesOrTheOneBesideItInItsOwnPlace) {
    const std::string app = filelist("App.indexstore-filelist", {}).string();
    writeFile(pathIn("other bin/corvelle"), kStandIn);
    makeExecutable(pathIn("other bin/corvelle"));
    settings["SCRIPT_INPUT_FILE_COUNT"] = "1";
    settings["SCRIPT_INPUT_FILE_0"] = app;
    const std::vector<std::string> expected{settings["BAZEL_EXECUTION_ROOT"], app};
    for (const auto& interpreter : interpreters()) {
        SCOPED_TRACE(interpreter.name);
        // The second half of the loop sets both of these, so they are cleared before the next
        // interpreter starts with the default corvelle.
        settings.erase("CORVELLE");
        settings.erase("STAND_IN_STATUS");
        EXPECT_TRUE(runPhase(interpreter).succeeded());
        EXPECT_EQ(takeStandInArguments(standIn()), expected);
        // Replaced by corvelle (exec): corvelle's parent is the phase's parent, so a stop signal
        // from Xcode reaches it, and its status and messages are the phase's.
        EXPECT_EQ(readFile(pathIn("bin/corvelle.parent")), std::to_string(::getpid()) + "\n");

        settings["CORVELLE"] = pathIn("other bin/corvelle").string();
        settings["STAND_IN_STATUS"] = "3";
        const auto result = runPhase(interpreter);
        EXPECT_TRUE(result.exited) << result;
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.standardError, "stand-in failed");
        EXPECT_EQ(takeStandInArguments(pathIn("other bin/corvelle")), expected);
        EXPECT_EQ(takeStandInArguments(standIn()), std::nullopt);
    }
}

TEST_F(PhaseScriptTest, TheRealCorvelleImportsTheFilelistsOfAListWithSpacesInTheirPaths) {
    // The installed layout: the script beside the real driver, with the stand-in index import tool.
    fs::remove(standIn());
    fs::copy_file(CORVELLE_PATH, standIn());
    // The two filelists differ in length, one index store against two, so the checks below can
    // tell which import came from which.
    const std::string app = filelist("Bazel Out/App dir/App.indexstore-filelist", {"a.indexstore", "App"}).string();
    const std::string modules =
        filelist("Bazel Out/Modules.indexstore-filelist", {"b.indexstore", "Modules", "c.indexstore", "Modules"}).string();
    const std::string list = writeFile(pathIn("lists/Index Stores.xcfilelist"), app + "\n" + modules + "\n").string();
    for (const auto& interpreter : interpreters()) {
        SCOPED_TRACE(interpreter.name);
        // The script gets exactly `settings` as its environment, and the real driver started by it
        // needs its own build settings from there.
        Environment phase = environment; // the driver's build settings, then the phase's own
        phase["BAZEL_EXECUTION_ROOT"] = settings["BAZEL_EXECUTION_ROOT"];
        phase["SCRIPT_INPUT_FILE_COUNT"] = "0";
        phase["SCRIPT_INPUT_FILE_LIST_COUNT"] = "1";
        phase["SCRIPT_INPUT_FILE_LIST_0"] = list;
        // The execution root is copied along, so the next interpreter's turn can take it from
        // `settings` again.
        settings = phase;
        // This is where the index import tool's calls are recorded, not the store's records
        // folder. It is emptied so that imports made under the previous interpreter are not
        // counted.
        fs::remove_all(pathIn("records"));
        fs::create_directories(pathIn("records"));
        const auto result = runPhase(interpreter);
        EXPECT_TRUE(result.succeeded()) << result;
        EXPECT_EQ(result.standardError, "");
        const auto imports = records();
        // Three index stores in two filelists make two imports. This has to be an ASSERT, as the
        // next lines index into the result.
        ASSERT_EQ(imports.size(), 2u);
        EXPECT_EQ(imports[0].responseFile, "/proj/a.indexstore\n");
        // Both index stores of the second filelist go to the tool in one response file, one path
        // on each line.
        EXPECT_EQ(imports[1].responseFile, "/proj/b.indexstore\n/proj/c.indexstore\n");
        // The run has ended, so its process id file must be gone.
        EXPECT_FALSE(fs::exists(pidFile()));
    }
}

} // namespace
} // namespace EndToEnd
