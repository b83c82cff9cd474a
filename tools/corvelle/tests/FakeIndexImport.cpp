// A stand-in for the external index import tool in end-to-end tests: it imports nothing, but records
// how it was run and applies its "-remap" rules to sample paths, or to the paths recorded in the units
// of the real index stores it is given, so tests can see what it was asked.
//
// Behaviour, all chosen by environment variables (each optional):
//   FAKE_INDEX_IMPORT_RECORD_DIR  folder that receives one record per run, a folder "run-<pid>" (a
//       suffix "-2", "-3"... if taken) that appears whole, by one rename, holding:
//         arguments    every argument, argument zero first, each followed by a NUL byte
//         response     the bytes of the file named by the first "@path" argument (absent if none)
//         remapped     the sample paths after the rules, one a line (absent without the next variable)
//         concurrency  decimal count and a line feed: the most instances seen running at once
//         ignored-signals  the numbers of the signals that were ignored when it started, one a line
//       While an instance runs, "running/<pid>" exists in that folder (tests may wait for it).
//       Each instance also appends, as it starts, one line to the file "starts" there: the first
//       line of its response file, so that the order in which the runs started can be seen.
//   FAKE_INDEX_IMPORT_PATHS     file of sample paths, one a line; each path is rewritten by the first
//       "-remap" rule whose pattern it matches (ECMAScript, std::regex_replace), or kept as it is.
//   FAKE_INDEX_IMPORT_INDEXSTORE_LIBRARY  the toolchain's index store library: the record gets a file
//       "units" with the paths recorded in the units of every store the response file names, each
//       line "KIND<TAB>recorded path<TAB>path after the rules", KIND being "unit" (then the store
//       and the unit's name instead), "main", "output" or "dependency".
//   FAKE_INDEX_IMPORT_SLEEP_MS  milliseconds to sleep before ending, still counted as running.
//   FAKE_INDEX_IMPORT_WAIT_FOR  a path: the tool ends only once something exists there, still
//       counted as running until then.
//   FAKE_INDEX_IMPORT_SIGNAL_LOG  a file: SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught, each
//       delivery appending "<pid> <signal number>" and a line feed to it, and the tool runs on.
//   FAKE_INDEX_IMPORT_STDERR    text written to standard error, unchanged.
//   FAKE_INDEX_IMPORT_EXIT      exit status (default 0).
//   FAKE_INDEX_IMPORT_SIGNAL    a signal number: the tool ends itself with that signal instead.
//   FAKE_INDEX_IMPORT_OUTCOMES  a file of lines "<response line><TAB>exit <N>" or "... signal <N>":
//       a run whose response file holds that line ends so instead of the two settings above, so
//       that one run of the driver can have targets that succeed and targets that fail.
// A failure of the stand-in itself is one line on standard error and exit status 70, with no record.
#include "IndexStoreUnits.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// How long each instance stays visibly running before it counts the others, so that instances that
// run at the same time see each other.
constexpr std::chrono::milliseconds concurrencyProbeDelay{50};

struct RemapRule {
    std::regex pattern;
    std::string replacement;
};

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

int integerFromEnvironment(const char* name, int fallback) {
    const auto text = environmentValue(name);
    if (!text) {
        return fallback;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) {
        throw std::invalid_argument(std::string(name) + " is not an integer: \"" + *text + "\"");
    }
    return value;
}

std::string readBytes(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw fs::filesystem_error("cannot open for reading", path, std::error_code(errno, std::generic_category()));
    }
    // In blocks, not a character at a time: the large-input tests hand it response files of 10 MB.
    std::string bytes;
    char block[1 << 16];
    while (stream.read(block, sizeof block) || stream.gcount() > 0) {
        bytes.append(block, static_cast<std::size_t>(stream.gcount()));
    }
    return bytes;
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
    stream.close();
    if (!stream) {
        throw fs::filesystem_error("cannot write", path, std::error_code(errno, std::generic_category()));
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// "pattern=replacement", split at the first "=" (the patterns hold none).
RemapRule parseRule(const std::string& rule) {
    const auto equals = rule.find('=');
    if (equals == std::string::npos) {
        throw std::invalid_argument("-remap rule without \"=\": \"" + rule + "\"");
    }
    try {
        return {std::regex(rule.substr(0, equals), std::regex::ECMAScript), rule.substr(equals + 1)};
    } catch (const std::regex_error& error) {
        throw std::invalid_argument("-remap rule with a bad pattern (" + std::string(error.what()) + "): \"" +
                                    rule + "\"");
    }
}

std::vector<RemapRule> remapRules(const std::vector<std::string>& arguments) {
    std::vector<RemapRule> rules;
    for (std::size_t i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-remap") {
            rules.push_back(parseRule(arguments[++i]));
        }
    }
    return rules;
}

std::string remap(const std::string& path, const std::vector<RemapRule>& rules) {
    for (const auto& rule : rules) {
        if (std::regex_search(path, rule.pattern)) {
            return std::regex_replace(path, rule.pattern, rule.replacement);
        }
    }
    return path;
}

std::optional<fs::path> responseFilePath(const std::vector<std::string>& arguments) {
    const auto found = std::find_if(arguments.begin() + 1, arguments.end(),
                                    [](const std::string& argument) { return argument.rfind('@', 0) == 0; });
    return found == arguments.end() ? std::nullopt : std::optional<fs::path>(found->substr(1));
}

int countEntries(const fs::path& folder) {
    return static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// This instance's file in "running/" for as long as the object lives.
class RunningMarker {
public:
    explicit RunningMarker(const fs::path& recordFolder)
        : folder_(recordFolder / "running"), path_(folder_ / std::to_string(::getpid())) {
        fs::create_directories(folder_);
        writeBytes(path_, "");
    }
    ~RunningMarker() {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    RunningMarker(const RunningMarker&) = delete;
    RunningMarker& operator=(const RunningMarker&) = delete;

    int runningNow() const { return countEntries(folder_); }

private:
    fs::path folder_;
    fs::path path_;
};

std::string argumentsWithTerminators(const std::vector<std::string>& arguments) {
    std::string bytes;
    for (const auto& argument : arguments) {
        bytes += argument;
        bytes += '\0';
    }
    return bytes;
}

std::string remappedSamples(const fs::path& samplesFile, const std::vector<RemapRule>& rules) {
    std::string bytes;
    for (const auto& path : linesOf(readBytes(samplesFile))) {
        bytes += remap(path, rules) + "\n";
    }
    return bytes;
}

std::string remappedLine(const char* kind, const std::string& path, const std::vector<RemapRule>& rules) {
    return std::string(kind) + "\t" + path + "\t" + remap(path, rules) + "\n";
}

// The paths of every unit of the stores listed in `response`, each with what the rules make of it.
std::string remappedUnits(const std::string& library, const std::string& response,
                          const std::vector<RemapRule>& rules) {
    const IndexStore::Library indexStore(library);
    std::string bytes;
    for (const auto& store : linesOf(response)) {
        for (const auto& unit : indexStore.units(store)) {
            bytes += "unit\t" + store + "\t" + unit.name + "\n";
            if (!unit.mainFile.empty()) bytes += remappedLine("main", unit.mainFile, rules);
            bytes += remappedLine("output", unit.outputFile, rules);
            for (const auto& dependency : unit.dependencies) bytes += remappedLine("dependency", dependency, rules);
        }
    }
    return bytes;
}

// Moves the finished record folder to its public name in one step; a taken name gets a suffix.
void publishRecord(const fs::path& partial, const fs::path& recordFolder) {
    const std::string base = "run-" + std::to_string(::getpid());
    for (int attempt = 1;; ++attempt) {
        const fs::path target = recordFolder / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        if (std::rename(partial.c_str(), target.c_str()) == 0) {
            return;
        }
        if (errno != EEXIST && errno != ENOTEMPTY) {
            throw fs::filesystem_error("cannot publish record", partial, target,
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

// The folder a record is written in before it is published; removed if it never is.
class PartialRecord {
public:
    explicit PartialRecord(const fs::path& recordFolder)
        : path_(recordFolder / "partial" / std::to_string(::getpid())) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~PartialRecord() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    PartialRecord(const PartialRecord&) = delete;
    PartialRecord& operator=(const PartialRecord&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeRecord(const fs::path& recordFolder, const std::vector<std::string>& arguments, int concurrency,
                 const std::string& ignored) {
    const auto rules = remapRules(arguments);  // a malformed rule fails the run, with no record
    const PartialRecord partial(recordFolder);
    writeBytes(partial.path() / "arguments", argumentsWithTerminators(arguments));
    const auto response = responseFilePath(arguments);
    if (response) {
        writeBytes(partial.path() / "response", readBytes(*response));
    }
    if (const auto library = environmentValue("FAKE_INDEX_IMPORT_INDEXSTORE_LIBRARY")) {
        if (!response) throw std::invalid_argument("no \"@\" response file to read index stores from");
        writeBytes(partial.path() / "units", remappedUnits(*library, readBytes(*response), rules));
    }
    if (const auto samples = environmentValue("FAKE_INDEX_IMPORT_PATHS")) {
        writeBytes(partial.path() / "remapped", remappedSamples(*samples, rules));
    }
    writeBytes(partial.path() / "concurrency", std::to_string(concurrency) + "\n");
    writeBytes(partial.path() / "ignored-signals", ignored);
    publishRecord(partial.path(), recordFolder);
}

// Read before anything else changes them: the dispositions this instance was started with.
std::string ignoredSignals() {
    std::string lines;
    for (int signalNumber = 1; signalNumber < 32; ++signalNumber) {
        struct sigaction action {};
        if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) {
            lines += std::to_string(signalNumber) + "\n";
        }
    }
    return lines;
}

int signalLog = -1;
char logPrefix[24]; // "<pid> ", made before the handler is installed

// Appends the decimal digits of `value` at `end`; returns the new end. Safe in a signal handler.
char* appendDecimal(char* end, long value) {
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0) *end++ = digits[--count];
    return end;
}

extern "C" void logSignal(int signalNumber) {
    const int savedErrno = errno;
    char line[64];
    char* end = line;
    for (const char* p = logPrefix; *p != '\0'; ++p) *end++ = *p;
    end = appendDecimal(end, signalNumber);
    *end++ = '\n';
    [[maybe_unused]] const ssize_t written = ::write(signalLog, line, static_cast<std::size_t>(end - line));
    errno = savedErrno;
}

void logStopSignals(const fs::path& log) {
    signalLog = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (signalLog < 0) throw fs::filesystem_error("cannot open", log, std::error_code(errno, std::generic_category()));
    *appendDecimal(logPrefix, ::getpid()) = ' ';
    struct sigaction action {};
    action.sa_handler = logSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signalNumber, &action, nullptr);
}

void waitUntilExists(const fs::path& path) {
    std::error_code ignored;
    while (!fs::exists(path, ignored)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void sleepFor(std::chrono::milliseconds duration) {
    if (duration.count() > 0) {
        std::this_thread::sleep_for(duration);
    }
}

// The tool's time as a running instance: its sleep, then the wait for FAKE_INDEX_IMPORT_WAIT_FOR.
void work(std::chrono::milliseconds sleep) {
    sleepFor(sleep);
    if (const auto path = environmentValue("FAKE_INDEX_IMPORT_WAIT_FOR")) waitUntilExists(*path);
}

// One line appended in one write, so that instances running at once never mix their lines.
void appendStart(const fs::path& recordFolder, const std::vector<std::string>& arguments) {
    const auto response = responseFilePath(arguments);
    const auto lines = response ? linesOf(readBytes(*response)) : std::vector<std::string>();
    const std::string line = (lines.empty() ? std::string() : lines.front()) + "\n";
    const fs::path path = recordFolder / "starts";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw fs::filesystem_error("cannot append to", path, std::error_code(errno, std::generic_category()));
    }
    ::close(fd);
}

void recordedRun(const fs::path& recordFolder, const std::vector<std::string>& arguments,
                 std::chrono::milliseconds sleep, const std::string& ignored) {
    appendStart(recordFolder, arguments);
    const RunningMarker marker(recordFolder);
    sleepFor(concurrencyProbeDelay);
    int concurrency = marker.runningNow();
    work(sleep);
    concurrency = std::max(concurrency, marker.runningNow());
    writeRecord(recordFolder, arguments, concurrency, ignored);
}

struct Outcome {
    int exitStatus = 0;
    int endingSignal = 0;
};

int integerIn(const std::string& text, const std::string& line) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw std::invalid_argument("FAKE_INDEX_IMPORT_OUTCOMES: bad line \"" + line + "\"");
    }
    return value;
}

// The outcome FAKE_INDEX_IMPORT_OUTCOMES gives a run whose response file holds one of its lines.
std::optional<Outcome> listedOutcome(const std::vector<std::string>& arguments) {
    const auto outcomes = environmentValue("FAKE_INDEX_IMPORT_OUTCOMES");
    const auto response = responseFilePath(arguments);
    if (!outcomes || !response) return std::nullopt;
    const auto storeLines = linesOf(readBytes(*response));
    for (const auto& line : linesOf(readBytes(*outcomes))) {
        const auto tab = line.find('\t');
        const auto space = line.find(' ', tab);
        if (tab == std::string::npos || space == std::string::npos) {
            throw std::invalid_argument("FAKE_INDEX_IMPORT_OUTCOMES: bad line \"" + line + "\"");
        }
        if (std::find(storeLines.begin(), storeLines.end(), line.substr(0, tab)) == storeLines.end()) continue;
        const std::string kind = line.substr(tab + 1, space - tab - 1);
        const int value = integerIn(line.substr(space + 1), line);
        if (kind == "exit") return Outcome{value, 0};
        if (kind == "signal") return Outcome{0, value};
        throw std::invalid_argument("FAKE_INDEX_IMPORT_OUTCOMES: bad line \"" + line + "\"");
    }
    return std::nullopt;
}

int run(const std::vector<std::string>& arguments) {
    const std::string ignored = ignoredSignals();
    if (const auto log = environmentValue("FAKE_INDEX_IMPORT_SIGNAL_LOG")) logStopSignals(*log);
    const std::chrono::milliseconds sleep{integerFromEnvironment("FAKE_INDEX_IMPORT_SLEEP_MS", 0)};
    const Outcome outcome = listedOutcome(arguments).value_or(
        Outcome{integerFromEnvironment("FAKE_INDEX_IMPORT_EXIT", 0), integerFromEnvironment("FAKE_INDEX_IMPORT_SIGNAL", 0)});
    const int exitStatus = outcome.exitStatus;
    const int endingSignal = outcome.endingSignal;

    if (const auto recordFolder = environmentValue("FAKE_INDEX_IMPORT_RECORD_DIR")) {
        recordedRun(*recordFolder, arguments, sleep, ignored);
    } else {
        work(sleep);
    }
    if (const auto text = environmentValue("FAKE_INDEX_IMPORT_STDERR")) {
        std::cerr << *text << std::flush;
    }
    if (endingSignal != 0) {
        std::signal(endingSignal, SIG_DFL);
        std::raise(endingSignal);
    }
    return exitStatus;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "fake-index-import: " << error.what() << '\n';
        return 70;
    }
}
