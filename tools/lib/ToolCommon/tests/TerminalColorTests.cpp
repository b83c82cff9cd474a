// The ANSI sequences of the four terminal colours: code, bold for red only, the reset.
#include "TerminalColor.hpp"

#include <gtest/gtest.h>

namespace {

using ToolCommon::TerminalColor;

TEST(TerminalColor, WrapsTheTextInItsCodeAndTheReset) {
    struct Case {
        TerminalColor color;
        std::string expected;
    };
    // Red alone carries the extra ";1" for bold.
    const Case cases[] = {
        {TerminalColor::red, "\x1B[31;1mtext\x1B[0m"},
        {TerminalColor::green, "\x1B[32mtext\x1B[0m"},
        {TerminalColor::yellow, "\x1B[33mtext\x1B[0m"},
        {TerminalColor::magenta, "\x1B[35mtext\x1B[0m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolCommon::colorize(c.color, "text"), c.expected);
    }
}

// Empty text still gets both sequences. A reset inside the text is passed through and the colour
// is not set again after it, so in the second case a terminal shows "a" in yellow and "b" in its
// default colour.
TEST(TerminalColor, LeavesTheTextUnchangedEvenWhenEmpty) {
    EXPECT_EQ(ToolCommon::colorize(TerminalColor::green, ""), "\x1B[32m\x1B[0m");
    EXPECT_EQ(ToolCommon::colorize(TerminalColor::yellow, "a\x1B[0mb"), "\x1B[33ma\x1B[0mb\x1B[0m");
}

} // namespace
