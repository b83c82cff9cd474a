// The index import tool's command line, byte for byte, and the run of one target's import.
// Every value is inserted as plain text: no shell is involved, so nothing is quoted or escaped.
#include "Import.hpp"

#include "RunTrace.hpp"
#include "SubProcess.hpp"
#include "TemporaryFile.hpp"

#include <atomic>
#include <cstring>
#include <exception>

namespace Corvelle {
namespace {

// The lead-in shared by the rules: a path through Bazel's output base down to its execution root.
constexpr std::string_view kExecutionRootPath =
    R"(.*/[^/]+/(?:_)?fenwhistle(?:\.noindex)?/[^/]+_output_base/execroot/[^/]+)";

// `pieces` one after the other in `text`, replacing what it held; its memory is reused.
void assignConcatenated(std::string& text, std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto piece : pieces) size += piece.size();
    text.clear();
    text.reserve(size);
    for (auto piece : pieces) text += piece;
}

std::string concat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    assignConcatenated(text, pieces);
    return text;
}

// The import's event in the trace, when one is kept: from the start of the import until its
// response file is gone. Without a trace it reads no clock and keeps nothing.
class TracedImport {
public:
    TracedImport(RunTrace* trace, const std::optional<std::string>& targetPathOverride)
        : trace_(trace), targetPathOverride_(targetPathOverride) {
        if (!trace_) return;
        lane_ = trace_->workerLane();
        start_ = trace_->now();
    }
    ~TracedImport() {
        if (trace_) trace_->addImport(lane_, targetPathOverride_, stores_, start_, trace_->now(), end_);
    }
    TracedImport(const TracedImport&) = delete;
    TracedImport& operator=(const TracedImport&) = delete;

    void stores(std::size_t count) noexcept { stores_ = count; }
    void toolEnded(const ChildEnd& end) noexcept { end_.tool = end; }
    void failed(const std::exception& error) noexcept { fail(error.what()); }
    void notStarted() noexcept { fail("no tool started: the run was being stopped or a newer run had begun"); }

private:
    void fail(const char* why) noexcept {
        if (!trace_) return;
        try {
            end_.failure = why;
        } catch (...) {
            // the failure itself is still reported; the trace only lacks its words
        }
    }

    RunTrace* trace_;
    const std::optional<std::string>& targetPathOverride_;
    std::int64_t lane_ = 0;
    RunTrace::Clock::time_point start_{};
    std::size_t stores_ = 0;
    RunTrace::ImportEnd end_;
};

// What a worker thread keeps from import to import, its memory reused target after target: the
// response text (building a text of megabytes in fresh memory on every worker at once costs page
// faults that contend for the address space) and the tool's arguments. One object for both, since
// each thread_local with a destructor registers it with memory taken at its first use.
struct WorkerScratch {
    std::string text;
    ImportArguments::Reused arguments;
};
thread_local WorkerScratch workerScratch;

} // namespace

namespace {

// The first rule, the only one that depends on the target: its object files, in `rule`.
void assignObjectFilesRule(std::string& rule, const RunConfiguration& configuration,
                           const std::optional<std::string>& targetPathOverride) {
    const std::string_view targetDirectory =
        targetPathOverride && !targetPathOverride->empty() ? std::string_view(*targetPathOverride) : "$1$2$3";
    assignConcatenated(rule, {R"(^(?:)", kExecutionRootPath,
                              R"(/|\./)?(bazel-out/[^/]+/bin/)(?:_swift_incremental/)?(.*?)([^/]+)_objs/.*?([^/]+?)(?:\.swift)?\.o$=)",
                              configuration.objectFilePrefix, "/", targetDirectory, "/Objects-normal/",
                              configuration.arch, "/$4.o"});
}

std::string objectFilesRule(const RunConfiguration& configuration, const std::optional<std::string>& targetPathOverride) {
    std::string rule;
    assignObjectFilesRule(rule, configuration, targetPathOverride);
    return rule;
}

// "@" and the response file's path, in `argument`.
void assignResponseFileArgument(std::string& argument, const std::string& responseFilePath) {
    assignConcatenated(argument, {"@", responseFilePath});
}

// A number for each ImportArguments made in the process, so that a worker's kept copy is never
// taken for that of another run's object made at the same address.
std::atomic<std::uint64_t> lastImportArgumentsId{0};

// The other four, the same for every target.
std::vector<std::string> sharedRules(const RunConfiguration& configuration) {
    return {
        concat({R"(^(?:)", kExecutionRootPath, R"(/|\./)?bazel-out/=)", configuration.xcodeExecutionRoot,
                "/bazel-out/"}),
        concat({R"(^(?:)", kExecutionRootPath, R"(/|\./)?external/=)", configuration.xcodeOutputBase,
                "/external/"}),
        concat({"^", kExecutionRootPath, "=", configuration.srcRoot}),
        concat({R"(^(?:.*?/[^/]+/Contents/Developer|(?:./)?DEVELOPER_DIR|/PLACEHOLDER_DEVELOPER_DIR|/Library/Developer/CommandLineTools).*?/SDKs/([^\d.]+)=)",
                configuration.developerDir, "/Platforms/$1.platform/Developer/SDKs/$1"}),
    };
}

// Where the two arguments that change from target to target stand among the fourteen.
constexpr std::size_t kObjectFilesRule = 1;
constexpr std::size_t kResponseFile = 12;

} // namespace

std::vector<std::string> remapRules(const RunConfiguration& configuration,
                                    const std::optional<std::string>& targetPathOverride) {
    std::vector<std::string> rules = sharedRules(configuration);
    rules.insert(rules.begin(), objectFilesRule(configuration, targetPathOverride));
    return rules;
}

ImportArguments::ImportArguments(const RunConfiguration& configuration)
    : configuration_(configuration), id_(lastImportArgumentsId.fetch_add(1, std::memory_order_relaxed) + 1) {
    fixed_.reserve(14);
    fixed_.emplace_back("-remap");
    fixed_.emplace_back(); // the object files' rule
    for (auto& rule : sharedRules(configuration)) {
        fixed_.emplace_back("-remap");
        fixed_.push_back(std::move(rule));
    }
    fixed_.emplace_back("-undo-rules_swift-renames");
    fixed_.emplace_back("-incremental");
    fixed_.emplace_back(); // "@" and the response file
    fixed_.push_back(configuration.into.string());
}

std::vector<std::string> ImportArguments::forTarget(const std::optional<std::string>& targetPathOverride,
                                                    const std::string& responseFilePath) const {
    Reused fresh;
    return fresh.forTarget(*this, targetPathOverride, responseFilePath);
}

const std::vector<std::string>& ImportArguments::Reused::forTarget(const ImportArguments& run,
                                                                   const std::optional<std::string>& targetPathOverride,
                                                                   const std::string& responseFilePath) {
    if (run_ != run.id_) {
        arguments_ = run.fixed_;
        run_ = run.id_;
    }
    assignObjectFilesRule(arguments_[kObjectFilesRule], run.configuration_, targetPathOverride);
    assignResponseFileArgument(arguments_[kResponseFile], responseFilePath);
    return arguments_;
}

std::vector<std::string> importArguments(const RunConfiguration& configuration,
                                         const std::optional<std::string>& targetPathOverride,
                                         const std::string& responseFilePath) {
    return ImportArguments(configuration).forTarget(targetPathOverride, responseFilePath);
}

void fillResponseFileText(std::string& text, const IndexStores& indexStores, const std::string& projectDirPrefix) {
    std::size_t size = 0;
    for (std::string_view indexStore : indexStores) size += projectDirPrefix.size() + indexStore.size() + 1;
    // Sized once, then each line copied into place: no check of the room for each piece.
    text.resize(size);
    char* out = text.data();
    // The paths kept as views lie all over a mapped filelist, one or two per page among other
    // targets' paths: each is asked for from memory a few paths ahead of its copy.
    constexpr int kAhead = 16;
    auto ahead = indexStores.begin();
    for (int i = 0; i < kAhead && ahead != indexStores.end(); ++i) ++ahead;
    for (std::string_view indexStore : indexStores) {
        if (ahead != indexStores.end()) {
            const std::string_view later = *ahead++;
            __builtin_prefetch(later.data());
            __builtin_prefetch(later.data() + later.size() - 1);
        }
        std::memcpy(out, projectDirPrefix.data(), projectDirPrefix.size());
        out += projectDirPrefix.size();
        std::memcpy(out, indexStore.data(), indexStore.size());
        out += indexStore.size();
        *out++ = '\n';
    }
}

std::string responseFileText(const IndexStores& indexStores, const std::string& projectDirPrefix) {
    std::string text;
    fillResponseFileText(text, indexStores, projectDirPrefix);
    return text;
}

std::optional<ChildEnd> import(IndexStores& indexStores, const RunConfiguration& configuration,
                               const ImportArguments& toolArguments,
                               const std::optional<std::string>& targetPathOverride, RunningImports& running,
                               WorkerResponseFile& responseFiles, RunTrace* trace) {
    // Declared first so that it ends last: a stop waits until the response file is gone, and
    // until the import's event is in the trace.
    const WorkInProgress inProgress(running);
    if (!inProgress) return std::nullopt;
    TracedImport traced(trace, targetPathOverride);
    try {
        indexStores.removeDuplicates();
        traced.stores(indexStores.size());
        const TemporaryFile responseFile;
        WorkerScratch& scratch = workerScratch;
        fillResponseFileText(scratch.text, indexStores, configuration.projectDirPrefix);
        indexStores.checkIntact(); // a filelist cut short since it was read gave zeros for its paths
        // Its random name is known to no one before the tool, which starts once the file is written:
        // no reader can see it half written.
        responseFiles.write(responseFile.url(), scratch.text);
        const auto& arguments = scratch.arguments.forTarget(toolArguments, targetPathOverride, responseFile.url());
        RunningTool tool(running,
                         [&] { return startSubProcess(configuration.indexImport, arguments, /*ignoreStdErr=*/false); });
        if (!tool) { // none was started once the run is stopping, or a newer run exists
            traced.notStarted();
            return std::nullopt;
        }
        const ChildEnd end = tool.wait();
        traced.toolEnded(end);
        return end;
    } catch (const std::exception& error) {
        traced.failed(error);
        throw;
    }
}

} // namespace Corvelle
