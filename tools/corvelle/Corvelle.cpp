// The import driver's entry and main sequence: arguments, the single-instance guard, the
// filelists, the run configuration from Xcode's build settings, the imports and the repair.
#include "AboutItself.hpp"
#include "Configuration.hpp"
#include "Errors.hpp"
#include "Filelists.hpp"
#include "Folders.hpp"
#include "IgnoredSignals.hpp"
#include "OutOfMemory.hpp"
#include "ParallelImport.hpp"
#include "Permissions.hpp"
#include "ProcessorCount.hpp"
#include "RunTrace.hpp"
#include "RunningImports.hpp"
#include "SingleInstance.hpp"
#include "TerminationWatch.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Corvelle {
namespace {

using ToolCommon::FileError;
using ToolCommon::PreconditionError;
namespace fs = std::filesystem;

constexpr std::string_view kSourceFile = "tools/corvelle/Corvelle";
constexpr std::string_view kUnpairedFilelist =
    "indexstore filelists must contain pairs of <indexstore> <target-path-override> lines";

// The value of a required build setting. The reported line is that of the statement that asked.
std::string getEnvironmentVariable(const std::string& name, std::uint64_t line = __builtin_LINE()) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        throw PreconditionError("Environment variable \"" + name + "\" not set", kSourceFile, line);
    }
    if (*value == '\0') {
        throw PreconditionError("Environment variable \"" + name + "\" is set to an empty string", kSourceFile, line);
    }
    return value;
}

// Adds the pairs of one filelist, refusing an unpaired line, an index store that no response
// file line can carry and an override that no argument can carry; memory running out is reported
// with the filelist's path.
void addFilelist(const fs::path& location, IndexStoresByTarget& indexStoresByTarget) {
    FilelistFault fault;
    try {
        auto lines = ToolCommon::allLines(location);
        fault = addIndexStorePairs(lines, indexStoresByTarget, Platform::processorCount());
    } catch (const std::bad_alloc&) {
        throw PreconditionError("\"" + location.string() + "\": Out of memory while grouping its index stores",
                                kSourceFile, __LINE__);
    }
    switch (fault.kind) {
    case FilelistFault::Kind::none:
        return;
    case FilelistFault::Kind::unpaired:
        throw PreconditionError(std::string(kUnpairedFilelist), kSourceFile, __LINE__);
    case FilelistFault::Kind::nulInIndexStore:
        throw PreconditionError("\"" + location.string() + "\": line " + std::to_string(fault.line) +
                                    ": an index store path cannot hold a NUL byte",
                                kSourceFile, __LINE__);
    case FilelistFault::Kind::nulInOverride:
        throw PreconditionError("\"" + location.string() + "\": line " + std::to_string(fault.line) +
                                    ": a target path override cannot hold a NUL byte",
                                kSourceFile, __LINE__);
    }
}

// Reads the filelists one after another, each to its end before the next is looked at.
IndexStoresByTarget readIndexStoresByTarget(const std::vector<std::string>& filelists) {
    IndexStoresByTarget indexStoresByTarget;
    for (const auto& filelist : filelists) {
        const fs::path location = fileLocation(filelist);
        std::error_code error;
        if (!fs::exists(location, error)) {
            if (error) throw FileError("status", location, error);
            throw PreconditionError(location.string() + " does not exist", kSourceFile, __LINE__);
        }
        addFilelist(location, indexStoresByTarget);
    }
    return indexStoresByTarget;
}

std::string architecture() {
    const std::string archs = getEnvironmentVariable("ARCHS");
    auto arch = firstArchitecture(archs);
    if (!arch) throw PreconditionError("Environment variable \"ARCHS\" names no architecture", kSourceFile, __LINE__);
    return *arch;
}

std::string indexImportTool() {
    if (usesLegacyIndexImport(getEnvironmentVariable("XCODE_VERSION_ACTUAL"))) {
        return getEnvironmentVariable("LEGACY_INDEX_IMPORT");
    }
    return getEnvironmentVariable("INDEX_IMPORT");
}

// The build settings that the imports need, read into `configuration` once the filelists named
// something to import; the records folder, whose path is returned, is made on the way.
fs::path readImportSettings(RunConfiguration& configuration, const std::string& rawExecutionRoot) {
    configuration.into = fileLocation(getEnvironmentVariable("INDEX_DATA_STORE_DIR"));
    fs::path records = recordsFolder(configuration.into);
    createFolders(records);

    configuration.xcodeExecutionRoot = xcodeExecutionRoot(rawExecutionRoot);
    const std::string projectTempDir = getEnvironmentVariable("PROJECT_TEMP_DIR");
    configuration.objectFilePrefix = objectFilePrefix(projectTempDir, getEnvironmentVariable("ACTION"));
    configuration.xcodeOutputBase = xcodeOutputBase(configuration.xcodeExecutionRoot);
    configuration.arch = architecture();
    configuration.developerDir = getEnvironmentVariable("DEVELOPER_DIR");
    configuration.srcRoot = getEnvironmentVariable("SRCROOT");
    configuration.indexImport = indexImportTool();
    return records;
}

// Keeps the memory of `indexStoresByTarget`, whose imports are over, until the process ends, which
// takes it back at once: freeing a run's thousands of lists and blocks one by one took a
// millisecond and more at its very end. Kept reachable, so that it is no leak; a map that cannot be
// kept (no memory for the object itself) is freed.
void keepUntilTheEnd(IndexStoresByTarget& indexStoresByTarget) noexcept {
    static IndexStoresByTarget* kept = nullptr;
    if (kept == nullptr) {
        try {
            kept = new IndexStoresByTarget(std::move(indexStoresByTarget));
            return;
        } catch (const std::bad_alloc&) {
            // freed below
        }
    }
    indexStoresByTarget.clear();
}

// The filelists' reading as the trace's "read" step: the filelists, the targets and the listed
// index stores (repeats and all; each import counts its distinct ones).
IndexStoresByTarget readTracedIndexStoresByTarget(const std::vector<std::string>& filelists, RunTrace& trace) {
    const auto start = trace.now();
    IndexStoresByTarget indexStoresByTarget = readIndexStoresByTarget(filelists);
    std::size_t stores = 0;
    for (const auto& [target, indexStores] : indexStoresByTarget) stores += indexStores.size();
    trace.addStep("read", "read the filelists", start, trace.now(),
                  {{"filelists", filelists.size()}, {"targets", indexStoresByTarget.size()}, {"stores", stores}});
    return indexStoresByTarget;
}

// The permission repair, as the trace's "repair" step when there is a trace.
RepairDone repairTraced(const fs::path& records, RunTrace* trace) {
    if (!trace) return setWritePermissions(records);
    const auto start = trace->now();
    RepairDone done = setWritePermissions(records);
    trace->addStep("repair", "make the records writable", start, trace->now(),
                   {{"walked", done.walked}, {"changed", done.changed}, {"refused", done.refused.size()}});
    return done;
}

// The work done under this run's pid file, so that a later run can stop it, and under `watch`: the
// filelists, the configuration, the imports and the permission repair. PROJECT_DIR is read first; the other
// build settings only once the filelists named something to import, so a run with nothing to
// import needs none of them. The steps after the filelists' are taken while the index stores
// fill memory: each says so when memory runs out in it. With a trace, the steps and the imports
// are events in it.
void importIndexStores(const std::string& rawExecutionRoot, const std::vector<std::string>& filelists,
                       RunningImports& running, TerminationWatch& watch, RunTrace* trace) {
    RunConfiguration configuration;
    configuration.projectDirPrefix = projectDirPrefix(getEnvironmentVariable("PROJECT_DIR"));

    IndexStoresByTarget indexStoresByTarget =
        trace ? readTracedIndexStoresByTarget(filelists, *trace) : readIndexStoresByTarget(filelists);
    if (indexStoresByTarget.empty()) return;

    const fs::path records = namingOutOfMemory([&] { return readImportSettings(configuration, rawExecutionRoot); },
                                               [] { return std::string("reading the build settings of the imports"); });
    importAll(indexStoresByTarget, configuration, running, watch, trace);
    // The repair needs none of the stores: the filelists' mappings, with a descriptor each, go
    // before its threads open their folders, and the rest is left for the process's end.
    for (auto& [target, indexStores] : indexStoresByTarget) indexStores.letMappingsGo();
    keepUntilTheEnd(indexStoresByTarget);
    namingOutOfMemory([&] { warnAbout(repairTraced(records, trace).refused); },
                      [&] { return "making the records in \"" + records.string() + "\" writable"; });
}

// The main sequence. Returns normally on success; every failure propagates to the caller, after
// this run's pid file, once written, has been removed, and the trace, if CORVELLE_TRACE asks for
// one, has been written. A run that a signal stops, from the guard's first step to the repair's
// end, writes its trace on the termination watch's thread before it ends.
void run(const std::vector<std::string>& arguments) {
    const std::string pidFile = getEnvironmentVariable("OBJROOT") + "/corvelle.pid";
    if (arguments.size() < 2) {
        throw PreconditionError("Not enough arguments, expected path to execution root", kSourceFile, __LINE__);
    }
    const std::string& rawExecutionRoot = arguments[1];
    if (arguments.size() == 2) return;

    const std::unique_ptr<RunTrace> trace = RunTrace::requested();
    // What a stop (a later run's SIGTERM, Xcode's SIGINT) waits for: the guard and the imports.
    RunningImports running;
    if (trace) running.whenStopped([&trace](int signalNumber) { trace->writeStopped(signalNumber); });
    try {
        // The one watch of the run: made first, so that a stop signal is handled from before this
        // run's record is in place (a newer run may stop it as soon as it is), and kept until the
        // repair has ended, so that a stop anywhere in between is noted and traced.
        TerminationWatch watch(running);
        // Removed at every end of this block, before the trace is written and a failure's message.
        const PidFile record = stopEarlierRunAndRecordThisOne(pidFile, running, trace.get());
        importIndexStores(rawExecutionRoot, {arguments.begin() + 2, arguments.end()}, running, watch, trace.get());
    } catch (const std::exception& error) {
        if (trace) trace->write(std::string("failed: ") + error.what());
        throw;
    } catch (...) {
        if (trace) trace->write("failed");
        throw;
    }
    if (trace) trace->write("succeeded");
}

} // namespace

// Answers "--version", "--help" or "-h", or runs the main sequence; on failure writes exactly the
// error's description to standard error. The steps that may need much memory say so in their own
// words; memory running out anywhere else (a few bytes short, in a small step) is said as such.
int main(int argc, char** argv) {
    growHeapsInLargeSteps(); // before any thread
    Platform::ignoreSignalsThatHideWriteErrors();
    try {
        const std::vector<std::string> arguments(argv, argv + argc);
        if (!answerQueryAboutItself(arguments)) run(arguments);
        return EXIT_SUCCESS;
    } catch (const std::bad_alloc&) {
        std::fputs("out of memory", stderr);
    } catch (const std::exception& error) {
        std::fputs(error.what(), stderr);
    } catch (...) {
        std::fputs("unknown error", stderr);
    }
    return EXIT_FAILURE;
}

} // namespace Corvelle

int main(int argc, char** argv) { return Corvelle::main(argc, argv); }
