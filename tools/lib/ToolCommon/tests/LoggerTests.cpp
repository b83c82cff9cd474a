// DefaultLogger: the exact line of each level with and without colour, the stream it goes to,
// the line feed as a second write, and the real standard streams of a child process.
#include "Logger.hpp"

#include "ChildRun.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using ToolCommon::DefaultLogger;
using ToolCommon::StringOutputStream;

// Keeps each write apart, to show how a line is written.
struct RecordingStream {
    std::vector<std::string> writes;
    // Copies the text, because the view may point at a temporary that is gone once the logger's
    // call returns.
    void write(std::string_view text) { writes.emplace_back(text); }
};

using Log = std::function<void(ToolCommon::Logger&, std::string_view)>;

// One level's expectations. `log` wraps the member call so that the tests can run the same checks
// over all the levels.
struct LevelCase {
    const char* name;
    Log log;
    bool toStandardError;
    std::string plain;   // the line for "message" without colour
    std::string colored; // and with it
};

// Debug and info belong on standard output, warning and error on standard error. The colour covers
// the prefix and its colon only: the reset stands before the blank, so the message itself is never
// coloured.
std::vector<LevelCase> levelCases() {
    return {
        {"debug", [](ToolCommon::Logger& l, std::string_view m) { l.logDebug(m); }, false, "DEBUG: message",
         "\x1B[33mDEBUG:\x1B[0m message"},
        {"info", [](ToolCommon::Logger& l, std::string_view m) { l.logInfo(m); }, false, "INFO: message",
         "\x1B[32mINFO:\x1B[0m message"},
        {"warning", [](ToolCommon::Logger& l, std::string_view m) { l.logWarning(m); }, true, "WARNING: message",
         "\x1B[35mWARNING:\x1B[0m message"},
        {"error", [](ToolCommon::Logger& l, std::string_view m) { l.logError(m); }, true, "ERROR: message",
         "\x1B[31;1mERROR:\x1B[0m message"},
    };
}

TEST(DefaultLogger, WritesEachLevelsLineAndLineFeedToItsStream) {
    for (const bool colorize : {false, true}) {
        for (const LevelCase& c : levelCases()) {
            // The streams are handed over as temporaries, so what was written is read back from
            // the logger's own members afterwards.
            DefaultLogger logger(StringOutputStream{}, StringOutputStream{}, colorize);
            c.log(logger, "message");
            const std::string expected = (colorize ? c.colored : c.plain) + "\n";
            EXPECT_EQ(c.toStandardError ? logger.standardError.text : logger.standardOutput.text, expected)
                << c.name << " colorize=" << colorize;
            // The other stream must stay empty, which catches a line sent to both.
            EXPECT_EQ(c.toStandardError ? logger.standardOutput.text : logger.standardError.text, "")
                << c.name << " colorize=" << colorize;
        }
    }
}

TEST(DefaultLogger, WritesTheLineFeedAsASecondWrite) {
    for (const LevelCase& c : levelCases()) {
        DefaultLogger logger(RecordingStream{}, RecordingStream{}, false);
        c.log(logger, "message");
        const RecordingStream& stream = c.toStandardError ? logger.standardError : logger.standardOutput;
        // Comparing the list of writes pins the split: one write "INFO: message\n" would give the
        // same text in a string stream but a list of one element here.
        EXPECT_EQ(stream.writes, (std::vector<std::string>{c.plain, "\n"})) << c.name;
    }
}

// The blank after the colon is written even when nothing follows it. With colour it comes after
// the reset sequence, so the line ends in "\x1B[0m \n".
TEST(DefaultLogger, EmptyMessageKeepsPrefixColonAndSpace) {
    DefaultLogger plain(StringOutputStream{}, StringOutputStream{}, false);
    plain.logError("");
    EXPECT_EQ(plain.standardError.text, "ERROR: \n");

    DefaultLogger colored(StringOutputStream{}, StringOutputStream{}, true);
    colored.logInfo("");
    EXPECT_EQ(colored.standardOutput.text, "\x1B[32mINFO:\x1B[0m \n");
}

// `format` takes any label, not just those of the four levels. Without colour the colour argument
// has no effect, and a colon or line feed inside the message passes through unchanged.
TEST(DefaultLogger, FormatsWithoutLineFeedAndLeavesTheMessageAlone) {
    const DefaultLogger plain(StringOutputStream{}, StringOutputStream{}, false);
    EXPECT_EQ(plain.format(ToolCommon::TerminalColor::green, "NOTE", "a: b\nc"), "NOTE: a: b\nc");
    const DefaultLogger colored(StringOutputStream{}, StringOutputStream{}, true);
    EXPECT_EQ(colored.format(ToolCommon::TerminalColor::red, "X", "y"), "\x1B[31;1mX:\x1B[0m y");
}

TEST(DefaultLogger, ReachesTheRealStandardStreams) {
    // A child process is used so that its two real descriptors can be captured apart. Each output
    // is compared whole, which fixes the order of lines within a stream but says nothing about the
    // order between the two.
    const auto plain = TestSupport::runToEnd({STREAM_WRITER_PATH, {"logger"}}, {TestSupport::thisEnvironment()});
    // Stops here when the child failed, showing its standard error, since comparing the output of
    // a failed run would only hide the cause.
    ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
    EXPECT_EQ(plain.standardOutput, "DEBUG: d\nINFO: i\nINFO: cut\n");
    EXPECT_EQ(plain.standardError, "WARNING: w\nERROR: e\n");

    const auto colored = TestSupport::runToEnd({STREAM_WRITER_PATH, {"colored-logger"}}, {TestSupport::thisEnvironment()});
    ASSERT_EQ(colored.exitStatus, 0) << colored.standardError;
    EXPECT_EQ(colored.standardOutput, "\x1B[33mDEBUG:\x1B[0m d\n\x1B[32mINFO:\x1B[0m i\n\x1B[32mINFO:\x1B[0m cut\n");
    EXPECT_EQ(colored.standardError, "\x1B[35mWARNING:\x1B[0m w\n\x1B[31;1mERROR:\x1B[0m e\n");
}

} // namespace
