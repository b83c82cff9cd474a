// brassard: stands in for swiftc in Xcode's compile steps. A version query goes to the real
// compiler, a preview thunk is forwarded to it, and every other step gets its placeholder outputs.
#include "ArgumentScan.hpp"
#include "IgnoredSignals.hpp"
#include "Messages.hpp"
#include "Placeholders.hpp"
#include "PreviewThunk.hpp"
#include "VersionQuery.hpp"

#include <exception>
#include <string>
#include <vector>

namespace {

int run(const std::vector<std::string>& args) {
    if (brassard::isVersionQuery(args)) return brassard::answerVersionQuery(args);

    const brassard::ScanResult scan = brassard::processArgs(args);
    if (scan.isPreviewThunk) return brassard::handleXcodePreviewThunk(args, scan.paths);

    brassard::touchDepsFiles(scan.isWMO, scan.paths);
    brassard::touchSwiftmoduleArtifacts(scan.paths);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    brassard::ignoreSignalsThatHideWriteErrors();
    try {
        return run(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        brassard::writeMessage("error: ");
        brassard::writeMessage(error.what());
    } catch (...) {
        brassard::writeMessage("error: unexpected failure");
    }
    return 1;
}
