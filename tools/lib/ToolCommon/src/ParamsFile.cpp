// Reading a parameter file and the entry operation that may expand one, parse and run a command.
// The error exit is CLI11's `App::exit`; this returns its status, so only `main` ends the process.
#include "ParamsFile.hpp"

#include "Errors.hpp"
#include "URL+Extensions.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

namespace ToolCommon {
namespace {

constexpr std::string_view kSourceFile = "tools/lib/ToolCommon/src/ParamsFile";

// argv[1...], or the contents of the one parameter file they name.
std::vector<std::string> rootArguments(int argc, const char* const* argv) {
    if (argc == 2 && argv[1][0] == '@') return parseParamsFile(argv[1] + 1);
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

// The file's location: a relative path taken against the working directory, so that what is
// read and what an error names are the same absolute path. An empty path stays empty.
std::filesystem::path paramsFileLocation(const std::string& path) {
    std::filesystem::path location(path);
    if (location.empty() || location.is_absolute()) return location;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(location, error);
    if (error) throw FileError("cannot make absolute path", location, error);
    return absolute;
}

} // namespace

std::vector<std::string> parseParamsFile(const std::string& path) {
    return collect(allLines(paramsFileLocation(path)));
}

void setAsyncCallback(CLI::App& command, std::function<std::future<void>()> run) {
    // The command owns the callback, so it outlives every call of it.
    command.callback([&command, run = std::move(run)] {
        std::future<void> done = run();
        // Waiting for an empty future is undefined: libstdc++ throws future_error, libc++ reads
        // a null state. It is the run's mistake, reported as such, the same everywhere.
        if (!done.valid()) {
            throw PreconditionError("The asynchronous run of command \"" + command.get_name() +
                                        "\" returned an empty future",
                                    kSourceFile, __LINE__);
        }
        done.get();
    });
}

int parseAsRootSupportingParamsFile(CLI::App& app, int argc, const char* const* argv) {
    if (app.get_name().empty() && argc > 0) app.name(argv[0]);
    try {
        std::vector<std::string> arguments = rootArguments(argc, argv);
        std::reverse(arguments.begin(), arguments.end()); // CLI11 takes the last argument first
        app.parse(arguments);
        return EXIT_SUCCESS;
    } catch (const CLI::Error& error) {
        return app.exit(error);
    } catch (const std::exception& error) {
        return app.exit(CLI::Error("Error", error.what(), EXIT_FAILURE));
    } catch (...) {
        return app.exit(CLI::Error("Error", "unknown error", EXIT_FAILURE));
    }
}

} // namespace ToolCommon
