// The trace of one run, kept only when CORVELLE_TRACE names a file: the run's steps and every
// import as complete events of the trace-event format (Perfetto, chrome://tracing), written at its end.
#pragma once

#include "SubProcess.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Corvelle {

// Events may be added from any thread. Times are microseconds from the trace's making; the main
// thread's steps are on one lane (tid: the process id), each worker's imports on a lane of its
// own (tid 1, 2, ... in the order the workers began their first import). Nothing here is ever
// made or asked when no trace is wanted: callers hold a null pointer and test it.
class RunTrace {
public:
    using Clock = std::chrono::steady_clock;

    // The trace CORVELLE_TRACE asks for, its path taken against the working directory; none when
    // the variable is unset or empty, and none, after its warning, when a relative path cannot be
    // taken against a working directory that has gone.
    static std::unique_ptr<RunTrace> requested();

    explicit RunTrace(std::filesystem::path file);
    ~RunTrace();
    RunTrace(const RunTrace&) = delete;
    RunTrace& operator=(const RunTrace&) = delete;

    const std::filesystem::path& file() const noexcept { return file_; }
    Clock::time_point now() const noexcept { return Clock::now(); }

    // A step of the main sequence on the main lane: `category` "guard", "read" or "repair", with
    // its counts as the event's arguments (name and value).
    struct Count {
        const char* name;
        std::size_t value;
    };
    void addStep(const char* category, std::string_view name, Clock::time_point start, Clock::time_point end,
                 std::initializer_list<Count> counts) noexcept;

    // The calling worker's lane, numbered the first time it asks: ask when its first import begins.
    // 0 when there is no memory left for it (the import's event is then left out).
    std::int64_t workerLane() noexcept;

    // One target's import on a worker's lane: its override ("" for none), its distinct stores, and
    // how its tool ended, or the failure that ended the import instead.
    struct ImportEnd {
        std::optional<ChildEnd> tool;
        std::string failure; // when no tool ended: why (the tool could not be started, ...)
    };
    void addImport(std::int64_t lane, const std::optional<std::string>& targetPathOverride, std::size_t stores,
                   Clock::time_point start, Clock::time_point end, const ImportEnd& how) noexcept;

    // Writes the whole trace once, with how the run ended ("succeeded", "failed: ...", "stopped by
    // SIGTERM"); later calls do nothing. The file is replaced in one step (a sibling renamed onto
    // it); a trace that cannot be written is one warning line naming the file, never a failure.
    void write(std::string_view outcome) noexcept;

    // For a run that a signal stops: an instant event at this moment, then the write.
    void writeStopped(int signalNumber) noexcept;

private:
    struct Events;
    std::filesystem::path file_;
    Clock::time_point origin_;
    std::unique_ptr<Events> events_;
};

} // namespace Corvelle
