// The driver's messages as the end-to-end tests expect them, whole: a precondition failure with
// the line of the source statement that raised it, and the path of a response file it names.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace EndToEnd {

// The line of the source file `source` that holds `text`, so that messages can be checked to
// point at the statement that raised them.
inline int sourceLineOf(const char* source, std::string_view text) {
    std::ifstream stream(source);
    std::string line;
    for (int number = 1; std::getline(stream, line); ++number) {
        if (line.find(text) != std::string::npos) return number;
    }
    ADD_FAILURE() << "no line of " << source << " holds " << text;
    return 0;
}

// The same, in the driver's main source and in the line reader's.
inline int driverLineOf(std::string_view text) { return sourceLineOf(CORVELLE_SOURCE, text); }
inline int lineReaderLineOf(std::string_view text) { return sourceLineOf(LINE_READER_SOURCE, text); }

// A precondition failure raised at `line` of `file` (as the description names it).
inline std::string precondition(std::string_view file, int line, std::string_view message) {
    std::string text = "Internal precondition failure:\n";
    text.append(file).append(":").append(std::to_string(line)).append(": ").append(message);
    return text.append("\nPlease file a bug report at ").append(TOOLCOMMON_ISSUE_TRACKER_URL);
}

// One raised by the driver's main source, and one raised by the line reader.
inline std::string precondition(int line, std::string_view message) {
    return precondition("tools/corvelle/Corvelle", line, message);
}
inline std::string lineReaderPrecondition(int line, std::string_view message) {
    return precondition("tools/lib/ToolCommon/src/URL+Extensions", line, message);
}

// The response file in `folder` that `message` names: "<folder>/" and the 36 characters of an
// upper-case UUID after it in the message. When it names none, a path that no message holds, so
// that comparing with the whole expected message fails showing both.
inline std::string responseFileNamedIn(const std::string& message, const std::filesystem::path& folder) {
    const std::string prefix = folder.string() + "/";
    const std::size_t at = message.find(prefix);
    if (at == std::string::npos) return prefix + "(no response file named)";
    const std::string name = message.substr(at + prefix.size(), 36);
    bool isUUID = name.size() == 36;
    for (std::size_t i = 0; isUUID && i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        isUUID = dash ? name[i] == '-' : std::string_view("0123456789ABCDEF").find(name[i]) != std::string_view::npos;
    }
    return prefix + (isUUID ? name : "(no UUID named)");
}

} // namespace EndToEnd
