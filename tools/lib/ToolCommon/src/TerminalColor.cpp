// Select-graphic-rendition codes of the terminal colours and the wrapping of a text in them.
// Only red is bold: it marks errors, the one level that must stand out.
#include "TerminalColor.hpp"

namespace ToolCommon {
namespace {

std::string_view graphicRendition(TerminalColor color) {
    switch (color) {
    case TerminalColor::red: return "31;1";
    case TerminalColor::green: return "32";
    case TerminalColor::yellow: return "33";
    case TerminalColor::magenta: return "35";
    }
    return "0";
}

} // namespace

std::string colorize(TerminalColor color, std::string_view text) {
    std::string colored = "\x1B[";
    colored += graphicRendition(color);
    colored += 'm';
    colored += text;
    colored += "\x1B[0m";
    return colored;
}

} // namespace ToolCommon
