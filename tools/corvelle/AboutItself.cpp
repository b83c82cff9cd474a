// The version comes from the build (CORVELLE_VERSION, the project's version in the top-level
// CMakeLists.txt), so the program, the archives and the formula name one number.
#include "AboutItself.hpp"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace Corvelle {
namespace {

constexpr std::string_view kVersionLine = "corvelle " CORVELLE_VERSION "\n";

// The whole text and a flush, so a full disk or a closed pipe is seen here and not at exit.
void writeToStandardOutput(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot write to standard output");
    }
}

// What "--help" and "-h" print: the command line, what it does, and where the rest is told.
constexpr std::string_view kUsage =
    "usage: corvelle EXECUTION_ROOT [FILELIST...]\n"
    "       corvelle --version | --help | -h\n"
    "\n"
    "Imports the index stores that the indexstore filelists of a Bazel build name into Xcode's\n"
    "index, one index import tool per target, then makes the imported records writable. Xcode\n"
    "starts it from a Run Script build phase (through corvelle-phase); its build settings reach\n"
    "it as environment variables.\n"
    "\n"
    "  EXECUTION_ROOT  Bazel's execution root (bazel info execution_root)\n"
    "  FILELIST        an indexstore filelist: line pairs of an index store path and its\n"
    "                  target path override\n"
    "\n"
    "The build settings it reads, its messages and exit statuses: man corvelle\n";

} // namespace

bool answerQueryAboutItself(const std::vector<std::string>& arguments) {
    if (arguments.size() != 2) return false;
    const std::string& request = arguments[1];
    if (request == "--version") {
        writeToStandardOutput(kVersionLine);
    } else if (request == "--help" || request == "-h") {
        writeToStandardOutput(kUsage);
    } else {
        return false;
    }
    return true;
}

} // namespace Corvelle
