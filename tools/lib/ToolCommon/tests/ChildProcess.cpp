// Starts the child through the tests' shared child runs, its two output streams into files in a
// temporary folder, and reads both once it has ended; the child is always reaped.
#include "ChildProcess.hpp"

#include "ChildRun.hpp"
#include "TemporaryFolder.hpp"

#ifdef __APPLE__
#include <crt_externs.h>
#define TEST_ENVIRONMENT (*_NSGetEnviron())
#else
extern char** environ;
#define TEST_ENVIRONMENT environ
#endif

namespace {

std::vector<std::string> thisEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = TEST_ENVIRONMENT; *entry != nullptr; ++entry) entries.emplace_back(*entry);
    return entries;
}

} // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments) {
    const TestSupport::TemporaryFolder outputs;
    TestSupport::ChildSetting setting;
    setting.environment = thisEnvironment();
    setting.standardOutput = outputs / "standard-output";
    setting.standardError = outputs / "standard-error";
    const int status = TestSupport::runToEnd({program, arguments}, setting);

    ProcessResult result;
    if (status >= TestSupport::kSignalledStatus) {
        result.signal = status - TestSupport::kSignalledStatus;
    } else {
        result.exitCode = status;
    }
    result.standardOutput = TestSupport::outputIn(setting.standardOutput);
    result.standardError = TestSupport::outputIn(setting.standardError);
    return result;
}
