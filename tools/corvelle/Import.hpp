// One target's import: the response file listing its index stores and one run of the index
// import tool with the five path-rewriting rules.
#pragma once

#include "Configuration.hpp"
#include "Filelists.hpp"
#include "RunTrace.hpp"
#include "RunningImports.hpp"
#include "WorkerResponseFile.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvelle {

// The five "-remap" rules that turn Bazel's recorded paths into those of Xcode's build: object
// files, bazel-out/, external/, a Bazel execution root, and SDK paths. An absent or empty
// override places object files in the default target directory "$1$2$3".
std::vector<std::string> remapRules(const RunConfiguration& configuration,
                                    const std::optional<std::string>& targetPathOverride);

// The tool's fourteen arguments: the rules, the two fixed flags, "@" + the response file, and
// the index data store.
std::vector<std::string> importArguments(const RunConfiguration& configuration,
                                         const std::optional<std::string>& targetPathOverride,
                                         const std::string& responseFilePath);

// The same arguments for every target of a run: all but the first rule and the response file are
// the same for each, so they are made once, and each import only copies them.
class ImportArguments {
public:
    explicit ImportArguments(const RunConfiguration& configuration);

    // The fourteen of importArguments.
    std::vector<std::string> forTarget(const std::optional<std::string>& targetPathOverride,
                                       const std::string& responseFilePath) const;

    // A worker's copy of the fourteen, kept from target to target: the twelve that every target
    // shares are copied in once, and each target rewrites only its own two in place, in memory the
    // earlier targets left.
    class Reused {
    public:
        const std::vector<std::string>& forTarget(const ImportArguments& run,
                                                  const std::optional<std::string>& targetPathOverride,
                                                  const std::string& responseFilePath);

    private:
        std::vector<std::string> arguments_;
        std::uint64_t run_ = 0; // the ImportArguments whose shared twelve are in arguments_; 0: none
    };

private:
    const RunConfiguration& configuration_;
    std::vector<std::string> fixed_; // the fourteen, with the first rule and the response file empty
    std::uint64_t id_;               // this object's own number, never that of another
};

// One line per index store: the project folder prefix, the path and a line feed.
std::string responseFileText(const IndexStores& indexStores, const std::string& projectDirPrefix);

// The same text in `text`, replacing what it held; its memory is reused, so that a worker that
// imports target after target allocates only for the largest.
void fillResponseFileText(std::string& text, const IndexStores& indexStores, const std::string& projectDirPrefix);

// Drops the target's repeated stores, writes the response file, runs the tool and waits for it,
// and returns how the tool ended: a status other than 0, or a signal, is no failure of the import
// (the caller may warn of it). Throws when the response file cannot be written or the tool cannot
// be started. The response file is gone when this returns, in every case. Once `running` is being
// stopped nothing is done at all, not even the removal of repeats; the tool is not started either
// when the run is stopped, or a newer run found, while the response file is written: then nothing
// is returned. With a `trace`, the import is one event in it, added before the import stops
// counting as work in progress. `toolArguments` are the run's, made once from `configuration`;
// the response file is written through the worker's `responseFiles`.
std::optional<ChildEnd> import(IndexStores& indexStores, const RunConfiguration& configuration,
                               const ImportArguments& toolArguments, const std::optional<std::string>& targetPathOverride,
                               RunningImports& running, WorkerResponseFile& responseFiles, RunTrace* trace = nullptr);

} // namespace Corvelle
