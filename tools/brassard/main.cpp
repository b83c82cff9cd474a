// brassard: stands in for swiftc in Xcode's compile steps. It prints its own version, has the real
// compiler answer a version query or a preview thunk, or makes a compile step's placeholder outputs.
#include "ArgumentScan.hpp"
#include "IgnoredSignals.hpp"
#include "Messages.hpp"
#include "OwnVersion.hpp"
#include "Placeholders.hpp"
#include "PreviewThunk.hpp"
#include "VersionQuery.hpp"

#include <exception>
#include <string>
#include <vector>

namespace {

int run(const std::vector<std::string>& args) {
    if (Brassard::isOwnVersionQuery(args)) return Brassard::printOwnVersion();
    if (Brassard::isVersionQuery(args)) return Brassard::answerVersionQuery(args);

    const Brassard::ScanResult scan = Brassard::processArgs(args);
    if (scan.isPreviewThunk) return Brassard::handleXcodePreviewThunk(args, scan.paths);

    Brassard::touchDepsFiles(scan.isWMO, scan.paths);
    Brassard::touchSwiftmoduleArtifacts(scan.paths);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Platform::ignoreSignalsThatHideWriteErrors();
    try {
        return run(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        Brassard::writeMessage("error: ");
        Brassard::writeMessage(error.what());
    } catch (...) {
        Brassard::writeMessage("error: unexpected failure");
    }
    return 1;
}
