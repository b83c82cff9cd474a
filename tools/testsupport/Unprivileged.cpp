// setpriv changes the real and effective ids together and drops the groups, so the program runs
// with none of root's rights; whether it can run at all depends on the build folder being open.
#include "Unprivileged.hpp"

#include <unistd.h>

namespace Faults {

TestSupport::Command asNobody(const TestSupport::Command& command) {
    const std::string id = std::to_string(kUnprivilegedId);
    TestSupport::Command result{kSetpriv, {"--reuid=" + id, "--regid=" + id, "--clear-groups", command.program.string()}};
    result.arguments.insert(result.arguments.end(), command.arguments.begin(), command.arguments.end());
    return result;
}

RefusableRuns refusableRuns(const std::string& what) {
    RefusableRuns runs;
    runs.asNobody = ::geteuid() == 0;
    if (runs.asNobody && ::access(kSetpriv, X_OK) != 0) {
        runs.possible = false;
        runs.reason = std::string("running as root, and root is never refused; ") + kSetpriv + " is missing, so " +
                      what + " cannot be run as an unprivileged user";
    }
    return runs;
}

std::string cannotRunAsNobody(const std::string& what, const std::string& detail) {
    return "setpriv cannot run " + what + " as uid " + std::to_string(kUnprivilegedId) +
           " (is the build folder open to others?): " + detail;
}

} // namespace Faults
