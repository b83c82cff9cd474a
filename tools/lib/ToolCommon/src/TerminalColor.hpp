// The four terminal colours of log prefixes and the ANSI sequences that wrap a text in one.
// red is code 31 and bold, green 32, yellow 33, magenta 35.
#pragma once

#include <string>
#include <string_view>

namespace ToolCommon {

enum class TerminalColor { red, green, yellow, magenta };

// ESC "[" code (";1" for red) "m", then `text` unchanged, then the reset ESC "[0m".
std::string colorize(TerminalColor color, std::string_view text);

} // namespace ToolCommon
