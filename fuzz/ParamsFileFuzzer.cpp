// Fuzz target: a parameter file read with parseParamsFile (each line one argument, unchanged),
// then parsed as the arguments of a command with version and build mode options.
#include "FuzzSupport.hpp"

#include "BuildMode.hpp"
#include "Errors.hpp"
#include "ParamsFile.hpp"
#include "SemanticVersion.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>

namespace {

bool anyLineInvalid(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return !Fuzzing::modelIsValidUTF8(line); });
}

std::optional<std::vector<std::string>> read(const std::string& path) {
    try {
        return ToolCommon::parseParamsFile(path);
    } catch (const ToolCommon::PreconditionError& error) {
        Fuzzing::require(error.message() == "\"" + path + "\": Invalid (non-UTF8) data",
                         "the reader refuses only lines that are not UTF-8, naming the file");
        return std::nullopt;
    }
}

// What a tool built on the library does with the arguments; CLI11 refuses with CLI::Error.
void parseAsCommand(std::vector<std::string> arguments) {
    CLI::App app("fuzzed tool", "tool");
    ToolCommon::SemanticVersion version{1, 0, 0};
    ToolCommon::BuildMode mode = ToolCommon::BuildMode::xcode;
    std::vector<std::string> rest;
    app.add_option("--version-number", version);
    app.add_option("--mode", mode);
    app.add_flag("--verbose");
    auto* run = app.add_subcommand("run");
    run->add_option("files", rest);
    std::reverse(arguments.begin(), arguments.end()); // CLI11 takes the last argument first
    try {
        app.parse(arguments);
    } catch (const CLI::Error&) {
        return;
    }
    Fuzzing::require(ToolCommon::SemanticVersion::parse(version.full()) == version, "a taken version is valid");
    Fuzzing::require(ToolCommon::buildModeFromRawValue(ToolCommon::rawValue(mode)) == mode, "a taken mode is valid");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents = Fuzzing::lineFileContents(Fuzzing::bytesOf(data, size));
    const std::string path = Fuzzing::writeScratchFile("params", contents).string();
    const std::vector<std::string> lines = Fuzzing::modelLines(contents);

    const std::optional<std::vector<std::string>> arguments = read(path);
    Fuzzing::require(arguments.has_value() == !anyLineInvalid(lines), "a file is refused exactly when a line is not UTF-8");
    if (!arguments) return 0;
    Fuzzing::require(*arguments == lines, "every line is one argument, unchanged");
    if (!Fuzzing::hasFillerLine(Fuzzing::bytesOf(data, size))) parseAsCommand(*arguments);
    return 0;
}
