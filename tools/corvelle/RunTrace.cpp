// The trace's events as Boost.JSON values behind one lock, its lanes by thread, and its one write:
// the JSON object form {"traceEvents": [...]} with a name for every lane.
#include "RunTrace.hpp"

#include "AtomicWrite.hpp"
#include "Configuration.hpp"
#include "Diagnostics.hpp"
#include "Errors.hpp"
#include "SignalNames.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace Corvelle {
namespace json = boost::json;

// State shared by the main thread, the workers and a stop, which `mutex` guards. `file_` and
// `origin_` are set in the constructor and only read afterwards, so they are used without the
// lock.
struct RunTrace::Events {
    std::mutex mutex;
    json::array events;
    std::map<std::thread::id, std::int64_t> lanes; // worker lanes by thread, numbered from 1
    // Set by the first `write`, which moves the events out; it keeps a later call from replacing
    // the file with emptied ones.
    bool written = false;
};

namespace {

// The cast drops the fraction of a microsecond: 1999 ns after the origin gives 1.
std::int64_t microseconds(RunTrace::Clock::duration sinceOrigin) {
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceOrigin).count();
}

// A complete event ("ph": "X"). Start and end are both rounded down, so that events of one lane
// that follow each other never overlap in the trace either.
json::object completeEvent(std::string_view category, std::string_view name, std::int64_t lane, std::int64_t start,
                           std::int64_t end, json::object args) {
    // The duration is the difference of the rounded times, not a rounded difference. An import
    // from 10.9 to 12.1 gets ts 10 and dur 2, so it ends at 12, exactly where a next one starting
    // at 12.1 is placed.
    return {{"name", name}, {"cat", category}, {"ph", "X"},   {"ts", start},
            {"dur", end - start}, {"pid", ::getpid()}, {"tid", lane}, {"args", std::move(args)}};
}

json::object laneName(std::int64_t lane, std::string_view name) {
    return {{"name", "thread_name"}, {"ph", "M"}, {"pid", ::getpid()}, {"tid", lane}, {"args", {{"name", name}}}};
}

// The view may point into the argument's own string, so it is valid only as long as that argument.
std::string_view traceTargetName(const std::optional<std::string>& targetPathOverride) {
    if (!targetPathOverride || targetPathOverride->empty()) return kNoTargetPathOverride;
    return *targetPathOverride;
}

void warnCannotWrite(const std::filesystem::path& file, std::string_view reason) noexcept {
    try {
        writeDiagnostic(traceWarning(file.string(), reason));
    } catch (...) {
        writeDiagnostic("warning: cannot write the trace\n"); // no memory even for the path
    }
}

} // namespace

// Only a SystemError is turned into a warning here; any other exception, such as std::bad_alloc,
// reaches the caller.
std::unique_ptr<RunTrace> RunTrace::requested() {
    const char* value = std::getenv("CORVELLE_TRACE");
    if (value == nullptr || *value == '\0') return nullptr;
    try {
        return std::make_unique<RunTrace>(fileLocation(value));
    } catch (const ToolCommon::SystemError& error) {
        // A relative path in a working directory that has gone: the run goes on without a trace.
        warnCannotWrite(value, error.code().message());
        return nullptr;
    }
}

RunTrace::RunTrace(std::filesystem::path file)
    : file_(std::move(file)), origin_(Clock::now()), events_(std::make_unique<Events>()) {}

// Defaulted here because destroying `events_` needs the complete `Events`, which the header only
// declares.
RunTrace::~RunTrace() = default;

void RunTrace::addStep(const char* category, std::string_view name, Clock::time_point start, Clock::time_point end,
                       std::initializer_list<Count> counts) noexcept {
    try {
        json::object args;
        for (const auto& count : counts) args[count.name] = count.value;
        json::object event = completeEvent(category, name, ::getpid(), microseconds(start - origin_),
                                           microseconds(end - origin_), std::move(args));
        // The event is built before the lock is taken, so other threads wait only for the append.
        const std::lock_guard lock(events_->mutex);
        events_->events.emplace_back(std::move(event));
    } catch (...) {
        // A trace short of memory loses the event, not the run.
    }
}

std::int64_t RunTrace::workerLane() noexcept {
    try {
        const std::lock_guard lock(events_->mutex);
        // The number is computed before the insertion: the first thread sees size 0 and gets 1,
        // the second gets 2. A thread already present keeps its lane and the new number is
        // dropped. Lanes are never removed, so the numbers run from 1 to the size without gaps,
        // which `write` relies on.
        const auto [lane, isNew] =
            events_->lanes.try_emplace(std::this_thread::get_id(), static_cast<std::int64_t>(events_->lanes.size()) + 1);
        return lane->second;
    } catch (...) {
        return 0;
    }
}

void RunTrace::addImport(std::int64_t lane, const std::optional<std::string>& targetPathOverride, std::size_t stores,
                         Clock::time_point start, Clock::time_point end, const ImportEnd& how) noexcept {
    // 0 is what `workerLane` returns when it could not record the thread.
    if (lane == 0) return;
    try {
        json::object args{{"target", targetPathOverride.value_or("")}, {"stores", stores}};
        // A tool that exited by itself gives its number, failed or not: exit 3 is "status": 3. One
        // ended by a signal gives a null status and "signal"; an import without a tool's end gives
        // a null status and the failure's text.
        if (how.tool && how.tool->signal == 0) {
            args["status"] = how.tool->exitStatus;
        } else {
            args["status"] = nullptr;
            if (how.tool) args["signal"] = signalName(how.tool->signal);
            if (!how.failure.empty()) args["error"] = how.failure;
        }
        json::object event = completeEvent("import", traceTargetName(targetPathOverride), lane,
                                           microseconds(start - origin_), microseconds(end - origin_), std::move(args));
        const std::lock_guard lock(events_->mutex);
        events_->events.emplace_back(std::move(event));
    } catch (...) {
        // A trace short of memory loses the event, not the run.
    }
}

void RunTrace::write(std::string_view outcome) noexcept {
    try {
        const std::lock_guard lock(events_->mutex);
        if (events_->written) return;
        // Set before the work that can fail, so a failed write is warned about once and not tried
        // again. The lock is held until the file is written; events added after that are not in
        // it.
        events_->written = true;
        json::array all;
        // The 2 are the process name and the main lane: 10 events on 3 lanes need 15 places.
        all.reserve(events_->events.size() + events_->lanes.size() + 2);
        all.emplace_back(json::object{
            {"name", "process_name"}, {"ph", "M"}, {"pid", ::getpid()}, {"tid", ::getpid()}, {"args", {{"name", "corvelle"}}}});
        all.emplace_back(laneName(::getpid(), "main"));
        for (std::int64_t lane = 1; lane <= static_cast<std::int64_t>(events_->lanes.size()); ++lane) {
            all.emplace_back(laneName(lane, "worker " + std::to_string(lane)));
        }
        for (auto& event : events_->events) all.emplace_back(std::move(event));
        const json::object trace{
            {"traceEvents", std::move(all)}, {"displayTimeUnit", "ms"}, {"otherData", {{"outcome", outcome}}}};
        writeFileAtomically(file_, json::serialize(trace));
    } catch (const ToolCommon::SystemError& error) {
        warnCannotWrite(file_, error.code().message());
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, the base of std::bad_alloc,
        // which would otherwise take it.
        warnCannotWrite(file_, "out of memory");
    } catch (const std::exception& error) {
        warnCannotWrite(file_, error.what());
    }
}

void RunTrace::writeStopped(int signalNumber) noexcept {
    try {
        const std::string outcome = "stopped by " + signalName(signalNumber);
        json::object event{{"name", outcome}, {"cat", "stop"}, {"ph", "i"}, {"s", "p"},
                           {"ts", microseconds(Clock::now() - origin_)}, {"pid", ::getpid()}, {"tid", ::getpid()}};
        {
            // The lock ends with this block because `write` takes the same mutex, which is not
            // recursive; calling it with the lock held would deadlock.
            const std::lock_guard lock(events_->mutex);
            events_->events.emplace_back(std::move(event));
        }
        write(outcome);
    } catch (...) {
        // Reached only when the outcome's text or the event could not be made, as `write` itself
        // lets nothing escape. The events gathered so far are still written, under a fixed
        // outcome.
        write("stopped");
    }
}

} // namespace Corvelle
