// The stub run through peak-memory (and setpriv), whose outputs go to files in a private folder,
// and the probe that shows whether "nobody" can run it at all.
#include "StubFaults.hpp"

#include "TestFiles.hpp"

#include <algorithm>

namespace Brassard::testing {

namespace fs = std::filesystem;

MeasuredStubRun runStubMeasured(const std::vector<std::string>& args, const fs::path& workingDirectory,
                                bool asNobody, long addressSpaceKilobytes) {
    const TemporaryFolder outputs;
    TestSupport::Command stub{BRASSARD_PATH, args};
    if (asNobody) stub = Faults::asNobody(stub);

    MeasuredStubRun run;
    run.status = TestSupport::runToEnd(Faults::throughPeakMemory(outputs / "peak", stub, addressSpaceKilobytes),
                                  {{"PATH=/usr/bin:/bin"}, workingDirectory, outputs / "out", outputs / "err"});
    run.out = readFile(outputs / "out");
    run.err = readFile(outputs / "err");
    run.peakKilobytes = Faults::readPeakKilobytes(outputs / "peak");
    return run;
}

bool canRunRefusable(bool& asNobody, std::string& reason) {
    const auto runs = Faults::refusableRuns("the stub");
    asNobody = runs.asNobody;
    if (!runs.possible) {
        reason = runs.reason;
        return false;
    }
    if (!asNobody) return true; // an ordinary user is refused like anyone else
    const MeasuredStubRun probe = runStubMeasured({}, "/", true);
    if (probe.status != 0 || !probe.err.empty()) {
        reason = Faults::cannotRunAsNobody("the stub", "status " + std::to_string(probe.status) + ", " + probe.err);
        return false;
    }
    return true;
}

std::vector<std::string> namesBesidesFillers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name.rfind("filler", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace Brassard::testing
