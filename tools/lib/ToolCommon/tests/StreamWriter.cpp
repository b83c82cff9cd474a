// Test helper program: writes through the real standard streams and DefaultLogger, so the tests
// can see the bytes that reach file descriptors 1 and 2. The scenario is the only argument.
#include "Logger.hpp"
#include "OutputStreams.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// A literal with its embedded NULs kept.
template <std::size_t Size>
std::string withNUL(const char (&text)[Size]) {
    return std::string(text, Size - 1);
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view scenario = argc == 2 ? argv[1] : "";
    const ToolCommon::StdoutOutputStream standardOutput;
    const ToolCommon::StderrOutputStream standardError;
    if (scenario == "streams") {
        standardOutput.write(withNUL("out\0after NUL"));
        standardOutput.write(" more");
        standardError.write(withNUL("err\0after NUL"));
        standardError.write(" more");
    } else if (scenario == "logger" || scenario == "colored-logger") {
        ToolCommon::DefaultLogger<> logger(standardError, standardOutput, scenario == "colored-logger");
        logger.logDebug("d");
        logger.logInfo("i");
        logger.logWarning("w");
        logger.logError("e");
        logger.logInfo(withNUL("cut\0here"));
    } else if (scenario == "unflushed") {
        // `_exit` skips the C library's flush at exit: what was only buffered never arrives.
        standardOutput.write("buffered");
        standardError.write("unbuffered");
        ::_exit(0);
    } else {
        return 2;
    }
    return 0;
}
