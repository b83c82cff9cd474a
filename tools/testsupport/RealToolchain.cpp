// The compiler path comes from the build's configuration (REAL_SWIFTC); the index store library is
// looked for beside it, in the toolchain's lib folder.
#include "RealToolchain.hpp"

#include <cstdlib>

namespace fs = std::filesystem;

namespace RealToolchain {
namespace {

#ifdef __APPLE__
constexpr const char* kIndexStoreLibrary = "libIndexStore.dylib";
#else
constexpr const char* kIndexStoreLibrary = "libIndexStore.so";
#endif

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

} // namespace RealToolchain
