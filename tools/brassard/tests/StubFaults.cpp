// The stub run through peak-memory (and setpriv) on the shared measured runs, and the probe that shows whether "nobody" can run it at all.
#include "StubFaults.hpp"

#include <algorithm>
#include <sstream>

namespace Brassard::testing {

namespace fs = std::filesystem;

Faults::MeasuredRun runStubMeasured(const std::vector<std::string>& args, const fs::path& workingDirectory,
                                    bool asNobody, long addressSpaceKilobytes) {
    TestSupport::Command stub{BRASSARD_PATH, args};
    if (asNobody) stub = Faults::asNobody(stub);
    return Faults::runMeasured(stub, {{"PATH=/usr/bin:/bin"}, workingDirectory}, addressSpaceKilobytes);
}

bool canRunRefusable(bool& asNobody, std::string& reason) {
    const auto runs = Faults::refusableRuns("the stub");
    asNobody = runs.asNobody;
    if (!runs.possible) {
        reason = runs.reason;
        return false;
    }
    if (!asNobody) return true; // an ordinary user is refused like anyone else
    const auto probe = runStubMeasured({}, "/", true).result;
    if (!probe.succeeded() || !probe.standardError.empty()) {
        std::ostringstream detail;
        detail << probe;
        reason = Faults::cannotRunAsNobody("the stub", detail.str());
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
