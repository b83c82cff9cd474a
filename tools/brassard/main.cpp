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
