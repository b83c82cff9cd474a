// The fake Xcode tree and the stub runner; the stub is started through the shared child runs, which
// catch its output in files of its own so that nothing is lost and nothing can block.
#include "FakeXcode.hpp"

#include "Files.hpp"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Brassard::testing {
namespace {

namespace fs = std::filesystem;
using TestSupport::readFile;
using TestSupport::readFileIfPresent;
using TestSupport::writeFile;

// Begins with a slash so that it can be appended directly to a developer directory.
constexpr const char* kCompilerInDeveloperDir = "/Toolchains/XcodeDefault.xctoolchain/usr/bin";

// Logs its arguments one per line, answers on both streams, then acts on the marker files beside
// it. It sets its own PATH because the stub may be run without one. The trap mode moves its marker
// into place after the traps are set, so whoever sees it can send signals at once; its loop also
// ends when the folder disappears.
const char* const kStandIn = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
here=$(dirname "$0")
: > "$here/swiftc.args"
for arg in "$@"; do printf '%s\n' "$arg" >> "$here/swiftc.args"; done
echo "stand-in swiftc answered"
echo "stand-in swiftc diagnostics" >&2
# The marker of the two modes that a signal must end is written by the shell itself: a shell that
# is waiting for a child (an mv) when SIGINT comes goes on if that child ends normally.
if [ -f "$here/swiftc.hold" ]; then
  echo $$ > "$here/swiftc.started"
  exec sleep 60
fi
if [ -f "$here/swiftc.trap" ]; then
  for s in INT TERM HUP QUIT; do trap "echo $s >> \"\$here/swiftc.signals\"" $s; done
  echo $$ > "$here/swiftc.starting" && mv "$here/swiftc.starting" "$here/swiftc.started"
  until [ -f "$here/swiftc.release" ] || [ ! -d "$here" ]; do sleep 0.05; done
fi
if [ -f "$here/swiftc.stop" ]; then
  echo $$ > "$here/swiftc.started"
  kill -STOP $$
fi
if [ -f "$here/swiftc.signal" ]; then kill -s "$(cat "$here/swiftc.signal")" $$; fi
exit "$(cat "$here/swiftc.status")"
)SH";

std::string compilerFolder(const std::string& developerDir) { return developerDir + kCompilerInDeveloperDir; }

} // namespace

// Uses dir_ to build developerDir_, so the class must declare dir_ first.
FakeXcode::FakeXcode() : developerDir_(dir_ / "Xcode.app/Contents/Developer") {
    fs::create_directories(developerDir_ + "/usr/bin");
    installCompiler(developerDir_);
}

void FakeXcode::installCompiler(const std::string& developerDir, int status) {
    const std::string folder = compilerFolder(developerDir);
    fs::create_directories(folder);
    writeFile(folder + "/swiftc", kStandIn);
    // A newly written file has no execute permission, and without it the stub could not start the
    // compiler.
    if (::chmod((folder + "/swiftc").c_str(), 0755) != 0) {
        throw std::system_error(errno, std::generic_category(), "chmod " + folder);
    }
    // The script takes its exit status from this file, so it must exist before the first run.
    setCompilerStatus(developerDir, status);
}

// Read at the end of each run, so the status can change between runs without a new install.
void FakeXcode::setCompilerStatus(const std::string& developerDir, int status) {
    writeFile(compilerFolder(developerDir) + "/swiftc.status", std::to_string(status) + "\n");
}

void FakeXcode::setCompilerBehaviour(const std::string& developerDir, Behaviour behaviour) {
    // Clearing all modes first leaves at most one active. Removing a file that is not there is no
    // error.
    for (const char* mode : {"/swiftc.hold", "/swiftc.trap", "/swiftc.stop"}) {
        fs::remove(compilerFolder(developerDir) + mode);
    }
    if (behaviour == Behaviour::hold) writeFile(compilerFolder(developerDir) + "/swiftc.hold", "");
    if (behaviour == Behaviour::trapStopSignals) writeFile(compilerFolder(developerDir) + "/swiftc.trap", "");
    if (behaviour == Behaviour::stopItself) writeFile(compilerFolder(developerDir) + "/swiftc.stop", "");
}

std::optional<pid_t> FakeXcode::startedCompiler(const std::string& developerDir) {
    const std::string marker = readFileIfPresent(compilerFolder(developerDir) + "/swiftc.started");
    // Also true in the moment when the shell has created the marker but not yet written the
    // process number.
    if (marker.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(marker));
}

// Ends the trap mode's loop, which looks for this file every 0.05 seconds.
void FakeXcode::releaseCompiler(const std::string& developerDir) {
    writeFile(compilerFolder(developerDir) + "/swiftc.release", "");
}

std::string FakeXcode::compilerSignals(const std::string& developerDir) {
    return readFileIfPresent(compilerFolder(developerDir) + "/swiftc.signals");
}

// The release file goes too, or the next compiler in trap mode would end at once.
void FakeXcode::forgetCompilerRuns(const std::string& developerDir) {
    for (const char* record : {"/swiftc.args", "/swiftc.started", "/swiftc.signals", "/swiftc.release"}) {
        fs::remove(compilerFolder(developerDir) + record);
    }
}

// No log means no run; an empty list means a run without arguments.
std::optional<std::vector<std::string>> FakeXcode::compilerArgs(const std::string& developerDir) {
    const std::string log = compilerFolder(developerDir) + "/swiftc.args";
    if (!fs::exists(log)) return std::nullopt;
    std::vector<std::string> args;
    const std::string text = readFile(log);
    // Each argument ends in a line feed, so empty ones survive: "a\n\nb\n" gives "a", "" and "b".
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

TestSupport::RunResult runStub(const std::vector<std::string>& args, const std::optional<std::string>& pathVariable,
                               const std::string& workingDirectory) {
    std::vector<std::string> environment;
    // An unset PATH adds no entry, while an empty one adds "PATH="; the stub answers the two
    // differently.
    if (pathVariable) environment.push_back("PATH=" + *pathVariable);
    return TestSupport::runToEnd({BRASSARD_PATH, args}, {environment, workingDirectory});
}

} // namespace Brassard::testing
