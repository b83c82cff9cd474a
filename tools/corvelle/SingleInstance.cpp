// The pid file guard. The earlier run gets the default termination signal through "/bin/kill"
// and is then probed once a second, with no limit, until it has gone.
#include "SingleInstance.hpp"

#include "AtomicWrite.hpp"
#include "FileDescriptor.hpp"
#include "SubProcess.hpp"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <limits>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Corvelle {
namespace fs = std::filesystem;
namespace {

constexpr const char* kKill = "/bin/kill";

bool isAlive(const std::string& processId) {
    return runSubProcess(kKill, {"-0", processId}, /*ignoreStdErr=*/true) == 0;
}

void stopAndWaitUntilGone(pid_t processId) {
    const std::string text = std::to_string(processId);
    runSubProcess(kKill, {text}, /*ignoreStdErr=*/true);
    while (isAlive(text)) ::sleep(1);
}

} // namespace

std::optional<std::string> readRecord(const fs::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        // Nothing there, or gone already: a run that ended removed it, the same as none at all.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw fs::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return text;
        } else if (errno != EINTR) {
            throw fs::filesystem_error("cannot read", path, std::error_code(errno, std::generic_category()));
        }
    }
}

std::optional<pid_t> recordedProcessId(std::string_view text, pid_t self) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value <= 0 || value > std::numeric_limits<pid_t>::max() || value == self) return std::nullopt;
    return static_cast<pid_t>(value);
}

void stopEarlierRunAndRecordThisOne(const fs::path& pidFile) {
    // Read at once rather than after an existence test, which another run's removal could
    // make stale before the read.
    if (const auto record = readRecord(pidFile)) {
        // A record that names no other process (empty, zero, negative, our own id, not a
        // number) must not reach "/bin/kill", where it could signal a whole process group.
        if (auto earlierRun = recordedProcessId(*record, ::getpid())) {
            stopAndWaitUntilGone(*earlierRun);
        }
    }
    writeFileAtomically(pidFile, std::to_string(::getpid()));
}

void removePidFile(const fs::path& pidFile) noexcept {
    std::error_code ignored;
    fs::remove(pidFile, ignored);
}

} // namespace Corvelle
