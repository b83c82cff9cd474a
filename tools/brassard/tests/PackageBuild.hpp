// The example Swift package built by the real Swift Package Manager in a temporary folder, and the
// compile steps of its build as the build's llbuild manifest (.build/CONFIG.yaml) gives them.
#pragma once

#include "RealToolchain.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace Brassard::testing {

// One compile step: the manifest's command name and the exact command line, the compiler first.
struct CompileStep {
    std::string name;
    std::vector<std::string> commandLine;
};

// The build of one configuration ("debug" or "release") of the package copied to `package`.
struct PackageBuild {
    std::string configuration;
    std::filesystem::path buildFolder;  // .build/TRIPLE/CONFIGURATION, resolved
    std::vector<CompileStep> steps;
};

// Copies examples/shapes to `package` (once) and builds `configuration` there with swift-build, its
// home, caches and scratch files in `scratch`. Throws std::runtime_error with its output when it fails.
PackageBuild buildPackage(const RealToolchain::Toolchain& toolchain, const std::filesystem::path& package,
                          const std::string& configuration, const std::filesystem::path& scratch);

// The compile steps of an llbuild manifest: shell commands named "C.<module>..." and their "args"
// (one JSON array on one line, as SwiftPM writes them).
std::vector<CompileStep> compileSteps(const std::filesystem::path& manifest);

} // namespace Brassard::testing
