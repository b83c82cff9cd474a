// The levelled logger: the Logger interface, and DefaultLogger, which writes one prefixed line per
// message, debug and info to `standardOutput`, warnings and errors to `standardError`.
#pragma once

#include "OutputStreams.hpp"
#include "TerminalColor.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace ToolCommon {

class Logger {
public:
    virtual ~Logger() = default;

    virtual void logDebug(std::string_view message) = 0;
    virtual void logInfo(std::string_view message) = 0;
    virtual void logWarning(std::string_view message) = 0;
    virtual void logError(std::string_view message) = 0;
};

// Each message becomes "<PREFIX>: <message>" (with `colorize`, "<PREFIX>:" coloured and the space
// after it not), written to its level's stream, then "\n" as a second write; nothing else is added.
//   logDebug "DEBUG" yellow, logInfo "INFO" green       -> standardOutput
//   logWarning "WARNING" magenta, logError "ERROR" red  -> standardError
// Neither the logger nor the standard streams lock: concurrent lines can interleave between writes.
template <TextOutputStream ErrorStream = StderrOutputStream, TextOutputStream OutputStream = StdoutOutputStream>
class DefaultLogger final : public Logger {
public:
    DefaultLogger(ErrorStream errorStream, OutputStream outputStream, bool colorized)
        : standardError(std::move(errorStream)), standardOutput(std::move(outputStream)), colorize(colorized) {}

    void logDebug(std::string_view message) override {
        writeLine(standardOutput, format(TerminalColor::yellow, "DEBUG", message));
    }
    void logInfo(std::string_view message) override {
        writeLine(standardOutput, format(TerminalColor::green, "INFO", message));
    }
    void logWarning(std::string_view message) override {
        writeLine(standardError, format(TerminalColor::magenta, "WARNING", message));
    }
    void logError(std::string_view message) override {
        writeLine(standardError, format(TerminalColor::red, "ERROR", message));
    }

    // The line of one message, without its line feed.
    std::string format(TerminalColor color, std::string_view prefix, std::string_view message) const {
        std::string label(prefix);
        label += ':';
        std::string line = colorize ? ToolCommon::colorize(color, label) : label;
        line += ' ';
        line += message;
        return line;
    }

    ErrorStream standardError;
    OutputStream standardOutput;
    bool colorize;

private:
    template <typename Stream>
    static void writeLine(Stream& stream, const std::string& line) {
        stream.write(line);
        stream.write("\n");
    }
};

} // namespace ToolCommon
