// The entry operation of a tool built on CLI11: its arguments, or one "@path" parameter file of
// them, parsed as the root command and the selected command run, every failure to the parser's exit.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace ToolCommon {

// The lines of the file at `path`, read with `allLines`, each one argument exactly as it stands:
// no quoting, trimming, comments or nested "@" expansion. An empty line is an empty argument. A
// relative `path` is made absolute against the working directory before reading, so a reading
// error (FileError or PreconditionError) names the absolute path.
std::vector<std::string> parseParamsFile(const std::string& path);

// Commands are the root CLI::App and its subcommands. A synchronous command's run is its CLI11
// callback (`command.callback(run)`). An asynchronous command's run returns a future, and the
// entry operation waits for it; its failure (stored in the future) is reported like any other.
// A run that returns an empty future (one without a shared state) fails with PreconditionError.
// The asynchronous run is installed as the command's one CLI11 callback (which waits for the
// future): a command has either kind of run, never both, and a later `command.callback(...)`
// replaces the asynchronous run, as a later setAsyncCallback replaces an ordinary callback.
void setAsyncCallback(CLI::App& command, std::function<std::future<void>()> run);

// For `main`: `return ToolCommon::parseAsRootSupportingParamsFile(app, argc, argv);`
// When the only argument begins with "@", the arguments are those of the parameter file named by
// the rest of it; otherwise they are argv[1...], unchanged ("@" among several is ordinary). They
// are parsed as `app`, which runs the selected command's callback. Returns 0 after a successful
// run. Every failure (a parameter file that cannot be read, a parse error, an error from the run)
// goes to the parser's error exit, `app.exit`, which reports it on standard error; its status is
// returned: CLI11's own for a CLI::Error (0 for --help), 1 for any other error, reported by its
// description (`what()`, so PreconditionError and UsageError as their errorDescription), and 1 for
// a thrown value that is no std::exception, reported as "unknown error". Nothing escapes.
// An `app` without a name takes argv[0] as its name, as CLI11's own parse(argc, argv) does.
int parseAsRootSupportingParamsFile(CLI::App& app, int argc, const char* const* argv);

} // namespace ToolCommon
