// The driver's fault tools on the shared fault support: mounts undone with the test, the driver run
// through setpriv as "nobody" after a probe, and through the peak-memory helper.
#include "FaultHarness.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace EndToEnd {

void FaultTest::TearDown() {
    // Unmounted first, newest first: removing the folder must not meet a mount point.
    while (!mounts_.empty()) mounts_.pop_back();
    DriverTest::TearDown();
}

fs::path FaultTest::mountTmpfs(const fs::path& relative, const std::string& options, std::string& reason) {
    auto mounted = Faults::TmpfsMount::mount(pathIn(relative), options, reason);
    if (!mounted) return {};
    mounts_.push_back(std::move(mounted));
    return mounts_.back()->folder();
}

bool FaultTest::prepareRefusableRuns(std::string& reason) {
    const auto runs = Faults::refusableRuns("the driver");
    if (!runs.possible) {
        reason = runs.reason;
        return false;
    }
    if (!runs.asNobody) {
        asNobody_ = false; // an ordinary user is refused like anyone else
        return true;
    }
    fs::permissions(temporaryFolder(), fs::perms(0755));
    makeFolder("DataStore");
    for (const char* writable : {"obj", "tmp", "records", "DataStore"}) {
        makeFolder(writable);
        if (::chown(pathIn(writable).c_str(), Faults::kUnprivilegedId, Faults::kUnprivilegedId) != 0) {
            reason = "cannot give " + pathIn(writable).string() + " to uid 65534: " + std::strerror(errno);
            return false;
        }
    }
    asNobody_ = true;
    // The probe: without OBJROOT the driver must answer with its own message, as "nobody".
    const auto command = Faults::asNobody({CORVELLE_PATH, {"/execroot"}});
    const auto probe = runProgram(command.program, command.arguments, {});
    if (probe.exitStatus != 1 || probe.standardError.find("\"OBJROOT\" not set") == std::string::npos) {
        std::ostringstream text;
        text << probe;
        reason = Faults::cannotRunAsNobody("the driver", text.str());
        asNobody_ = false;
        return false;
    }
    return true;
}

RunResult FaultTest::runDriverRefusable(const std::vector<std::string>& arguments) {
    if (!asNobody_) return runDriver(arguments);
    const auto command = Faults::asNobody({CORVELLE_PATH, arguments});
    return runProgram(command.program, command.arguments, environment);
}

void FaultTest::allowWriting(const fs::path& path) const {
    if (asNobody_ && ::chown(path.c_str(), Faults::kUnprivilegedId, Faults::kUnprivilegedId) != 0) {
        throw fs::filesystem_error("cannot give to uid 65534", path, std::error_code(errno, std::generic_category()));
    }
}

MeasuredRun FaultTest::runDriverMeasured(const std::vector<std::string>& arguments, long addressSpaceKilobytes) {
    return Faults::runMeasured({CORVELLE_PATH, arguments}, {entriesOf(environment), temporaryFolder()},
                               addressSpaceKilobytes);
}

std::vector<std::string> FaultTest::everythingBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace EndToEnd
