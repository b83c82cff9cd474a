// An example tool on ToolCommon: arguments directly or from one "@file", a BuildMode and a
// SemanticVersion option, a synchronous root command and an asynchronous `fail` subcommand.
#include "BuildMode.hpp"
#include "Errors.hpp"
#include "ParamsFile.hpp"
#include "SemanticVersion.hpp"

#include <CLI/CLI.hpp>

#include <future>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Options {
    ToolCommon::BuildMode mode = ToolCommon::BuildMode::xcode;
    ToolCommon::SemanticVersion version = "1.0.0";
    std::vector<std::string> arguments;
};

struct FailOptions {
    std::string message;
    bool precondition = false;
};

// What the root command was given, one argument per line in brackets.
void printOptions(const Options& options) {
    std::cout << "mode: " << options.mode << '\n' << "version: " << options.version << '\n';
    for (const std::string& argument : options.arguments) std::cout << '[' << argument << "]\n";
}

// Fails on another thread; the entry operation waits for the future and reports its error.
std::future<void> failLater(FailOptions options) {
    return std::async(std::launch::async, [options]() -> void {
        if (options.precondition) {
            throw ToolCommon::PreconditionError(options.message, "tools/lib/ToolCommon/example/ParamsFileExample",
                                                __LINE__);
        }
        throw ToolCommon::UsageError(options.message);
    });
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prints the build mode, version and arguments it was given."};
    Options options;
    app.add_option("--mode", options.mode, "Build system: xcode or bazel")->capture_default_str();
    app.add_option("--version", options.version, "A version, major.minor.patch")->capture_default_str();
    app.add_option("arguments", options.arguments, "Printed one per line, in brackets");

    CLI::App* fail = app.add_subcommand("fail", "Fails asynchronously with MESSAGE as a usage error");
    FailOptions failOptions;
    fail->add_option("message", failOptions.message, "The error's message")->required();
    fail->add_flag("--precondition", failOptions.precondition, "Fail with a precondition error instead");

    ToolCommon::setAsyncCallback(*fail, [&failOptions] { return failLater(failOptions); });
    app.callback([&] {
        if (!fail->parsed()) printOptions(options);
    });
    return ToolCommon::parseAsRootSupportingParamsFile(app, argc, argv);
}
