// Where the real compiler lives inside an Xcode developer directory.
// Both the version query and the preview forwarding run it from there.
#pragma once

#include <string>
#include <string_view>

namespace Brassard {

constexpr std::string_view kCompilerInDeveloperDir = "/Toolchains/XcodeDefault.xctoolchain/usr/bin/swiftc";

inline std::string compilerPath(std::string_view developerDir) {
    std::string path(developerDir);
    path.append(kCompilerInDeveloperDir);
    return path;
}

} // namespace Brassard
