// SwiftPM runs with a home and caches of its own, so a test run needs nothing writable elsewhere;
// the manifest is read line by line, its command lines parsed as the JSON arrays they are.
#include "PackageBuild.hpp"

#include "ChildRun.hpp"

#include <boost/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Brassard::testing {
namespace {

// Keys inside a command sit at four spaces, so their third character is a space, not a quote, and
// they can't match this prefix.
constexpr std::string_view kCommandIndent = "  \"";
constexpr std::string_view kArgsKey = "    args: ";
constexpr std::string_view kToolKey = "    tool: ";

// Cutting `text` to the prefix's length first lets a shorter line compare unequal instead of being
// read past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Text that is not valid JSON, or whose top level is no array, throws from Boost.JSON; the
// manifest's name is added just for an element of another type.
std::vector<std::string> stringsOf(const std::string& json, const fs::path& manifest) {
    const boost::json::value parsed = boost::json::parse(json);
    std::vector<std::string> strings;
    for (const auto& element : parsed.as_array()) {
        if (!element.is_string()) throw std::runtime_error("a non-text argument in " + manifest.string());
        strings.emplace_back(element.as_string().c_str());
    }
    return strings;
}

} // namespace

// A small state machine over the lines: a command's name and tool are remembered until its args
// line arrives, so the tool line has to come before the args line for a step to be recorded.
std::vector<CompileStep> compileSteps(const fs::path& manifest) {
    std::ifstream stream(manifest);
    if (!stream) throw std::runtime_error("cannot read " + manifest.string());
    std::vector<CompileStep> steps;
    std::string command;
    std::string tool;
    for (std::string line; std::getline(stream, line);) {
        // Prefix and suffix take 3 + 2 characters, so a length above 4 keeps them from overlapping
        // and the substr length from wrapping below zero. For `  "C.App":`, 10 characters long,
        // the name is the 5 characters from index 3, C.App.
        if (startsWith(line, kCommandIndent) && line.size() > 4 && line.compare(line.size() - 2, 2, "\":") == 0) {
            command = line.substr(kCommandIndent.size(), line.size() - kCommandIndent.size() - 2);
            // Without this, a command that has no tool line would inherit "shell" from the one
            // before it.
            tool.clear();
        } else if (startsWith(line, kToolKey)) {
            tool = line.substr(kToolKey.size());
        } else if (startsWith(line, kArgsKey) && tool == "shell" && startsWith(command, "C.")) {
            steps.push_back({command, stringsOf(line.substr(kArgsKey.size()), manifest)});
        }
    }
    return steps;
}

PackageBuild buildPackage(const RealToolchain::Toolchain& toolchain, const fs::path& package,
                          const std::string& configuration, const fs::path& scratch) {
    // Package.swift marks the copy as made, so a second configuration builds in the same folder
    // beside the first one's results.
    if (!fs::exists(package / "Package.swift")) {
        fs::copy(EXAMPLE_PACKAGE_SOURCE, package, fs::copy_options::recursive);
    }
    // Folders that already exist are no error here, so one scratch folder can serve several
    // builds.
    for (const char* folder : {"home", "cache", "config", "tmp"}) fs::create_directories(scratch / folder);
    const std::vector<std::string> environment{
        "PATH=" + toolchain.binFolder.string() + ":/usr/bin:/bin",
        "HOME=" + (scratch / "home").string(),
        "XDG_CACHE_HOME=" + (scratch / "cache").string(),
        "XDG_CONFIG_HOME=" + (scratch / "config").string(),
        "TMPDIR=" + (scratch / "tmp").string(),
    };
    // The native build system writes the llbuild manifest that the steps are read from.
    const TestSupport::RunResult run = TestSupport::runToEnd(
        {toolchain.binFolder / "swift-build",
         {"--package-path", package.string(), "-c", configuration, "--build-system", "native", "--disable-sandbox"}},
        {environment, package});
    // The run's output goes into the exception, as the caller gets no other record of a failed
    // build.
    if (!run.succeeded()) {
        std::ostringstream message;
        message << "swift build -c " << configuration << " failed: " << run;
        throw std::runtime_error(message.str());
    }

    // canonical resolves symbolic links and throws for a missing path, so it has to come after the
    // build that makes the folder.
    PackageBuild build{configuration, fs::canonical(package / ".build" / configuration), {}};
    build.steps = compileSteps(package / ".build" / (configuration + ".yaml"));
    return build;
}

} // namespace Brassard::testing
