// The compiler path comes from the build's configuration (REAL_SWIFTC); the index store library is
// looked for beside it, in the toolchain's lib folder.
#include "RealToolchain.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace RealToolchain {
namespace {

#ifdef __APPLE__
constexpr const char* kIndexStoreLibrary = "libIndexStore.dylib";
#else
constexpr const char* kIndexStoreLibrary = "libIndexStore.so";
#endif

std::string readWhole(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

} // namespace

std::optional<Toolchain> find(std::string& reason) {
    const fs::path swiftc = REAL_SWIFTC;
    if (swiftc.empty()) {
        reason = "no Swift toolchain: none was found when the build was configured (set SWIFTC, put swiftc on "
                 "PATH or install it in /opt/swift, then configure again)";
        return std::nullopt;
    }
    std::error_code error;
    if (!fs::exists(swiftc, error)) {
        reason = "no Swift toolchain: the configured compiler " + swiftc.string() + " is gone";
        return std::nullopt;
    }
    Toolchain toolchain{swiftc, swiftc.parent_path(), std::nullopt};
    const fs::path library = toolchain.binFolder.parent_path() / "lib" / kIndexStoreLibrary;
    if (fs::exists(library, error)) toolchain.indexStoreLibrary = library;
    return toolchain;
}

bool skipsAreFailures() {
    const char* value = std::getenv("REQUIRE_REAL_TOOLCHAIN");
    return value != nullptr && std::string(value) == "1";
}

CapturedRun capture(const TestSupport::Command& command, const std::vector<std::string>& environment,
                    const fs::path& workingDirectory, const fs::path& scratch) {
    fs::create_directories(scratch);
    TestSupport::ChildSetting setting{environment, workingDirectory, scratch / "out", scratch / "err"};
    CapturedRun run;
    run.status = TestSupport::runToEnd(command, setting);
    run.out = readWhole(setting.standardOutput);
    run.err = readWhole(setting.standardError);
    return run;
}

std::string describe(const CapturedRun& run) {
    return "exit status " + std::to_string(run.status) + "\n--- standard output ---\n" + run.out +
           "\n--- standard error ---\n" + run.err + "\n---";
}

} // namespace RealToolchain
