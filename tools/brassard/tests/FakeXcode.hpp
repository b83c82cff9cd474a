// A temporary folder holding a fake "Xcode.app/Contents/Developer" whose swiftc is a small shell
// stand-in that records its arguments and ends with a chosen status, and a runner of the real stub.
#pragma once

#include "ChildRun.hpp"
#include "TemporaryFolder.hpp"

#include <optional>
#include <sys/types.h>
#include <string>
#include <vector>

namespace Brassard::testing {

class FakeXcode {
public:
    FakeXcode();

    std::string root() const { return dir_.path().string(); }
    std::string operator/(const std::string& relative) const { return (dir_ / relative).string(); }

    // root/Xcode.app/Contents/Developer, with a stand-in compiler installed.
    const std::string& developerDir() const noexcept { return developerDir_; }
    std::string binDir() const { return developerDir_ + "/usr/bin"; }

    // Installs a stand-in compiler under another developer directory (made if missing).
    static void installCompiler(const std::string& developerDir, int status = 0);
    // The status the stand-in under `developerDir` ends with.
    static void setCompilerStatus(const std::string& developerDir, int status);
    // What the stand-in does once it has recorded its arguments and answered: end at once; hold,
    // becoming a process that lives on until a signal ends it; catch SIGINT, SIGTERM, SIGHUP and
    // SIGQUIT, logging each by name, one a line, until it is released, then end at once; or stop
    // itself with SIGSTOP and end once it is continued. The last three write the compiler's
    // process id into a marker once the signals would reach it (for the last, just before it
    // stops). A trapping stand-in whose folder has gone ends as if released.
    enum class Behaviour { endAtOnce, hold, trapStopSignals, stopItself };
    static void setCompilerBehaviour(const std::string& developerDir, Behaviour behaviour);
    // The process id in the marker of a held or trapping stand-in, once it is there.
    static std::optional<pid_t> startedCompiler(const std::string& developerDir);
    static void releaseCompiler(const std::string& developerDir);
    // The names of the signals a trapping stand-in caught, one a line.
    static std::string compilerSignals(const std::string& developerDir);
    // Forgets what earlier runs of the stand-in left (its arguments, marker, caught signals and
    // release), so that the next run is seen on its own.
    static void forgetCompilerRuns(const std::string& developerDir);
    // The arguments the stand-in under `developerDir` was last run with; nothing if it never ran.
    static std::optional<std::vector<std::string>> compilerArgs(const std::string& developerDir);

private:
    TestSupport::TemporaryFolder dir_;
    std::string developerDir_;
};

// Runs the real stub with `args` after its own path, in `workingDirectory`, with an environment
// holding only PATH (or nothing at all when `pathVariable` is absent) and standard input empty.
TestSupport::RunResult runStub(const std::vector<std::string>& args, const std::optional<std::string>& pathVariable,
                const std::string& workingDirectory);

} // namespace Brassard::testing
