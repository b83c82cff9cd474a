// The fault tools: mount and unmount through the system's own programs, setpriv for runs as
// "nobody", wait4 for a child's peak memory, and fillers that leave a file system no room.
#include "FaultHarness.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace EndToEnd {
namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::optional<fs::path> systemProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const fs::path candidate = folder + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs a system program quietly; its exit status, or -1 when it could not start or did not exit.
int runQuietly(const fs::path& program, const std::vector<std::string>& arguments, std::string* standardError) {
    const fs::path errors = fs::temp_directory_path() / ("corvelle-fault-" + std::to_string(::getpid()) + ".err");
    try {
        const pid_t pid = spawnProgram(program, arguments, {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}, "/",
                                       {"/dev/null", errors});
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (standardError != nullptr) *standardError = readFile(errors);
        std::error_code ignored;
        fs::remove(errors, ignored);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } catch (const std::exception& error) {
        if (standardError != nullptr) *standardError = error.what();
        std::error_code ignored;
        fs::remove(errors, ignored);
        return -1;
    }
}

std::string readIfPresent(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error) ? readFile(path) : std::string();
}

} // namespace

MeasuredRun runMeasured(const fs::path& program, const std::vector<std::string>& arguments,
                        const Environment& environment, const fs::path& workingDirectory, const OutputFiles& outputs,
                        const fs::path& report) {
    std::vector<std::string> command{report.string(), program.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    BackgroundProcess child(spawnProgram(PEAK_MEMORY_PATH, command, environment, workingDirectory, outputs), outputs);
    MeasuredRun run;
    run.result = child.wait();
    std::istringstream(readIfPresent(report)) >> run.peakKilobytes;
    return run;
}

void expectPeakBelow(const MeasuredRun& run, long kilobytes, const std::string& what) {
    if (!kPeakMemoryIsMeaningful) {
        std::cout << "peak memory " << run.peakKilobytes << " KB not checked under a sanitizer: " << what << '\n';
        return;
    }
    EXPECT_GT(run.peakKilobytes, 0) << "no peak memory was reported";
    EXPECT_LT(run.peakKilobytes, kilobytes) << what;
}

std::unique_ptr<TmpfsMount> TmpfsMount::mount(const fs::path& folder, const std::string& options, std::string& reason) {
    if (::geteuid() != 0) {
        reason = "mounting a small tmpfs needs root; these tests run as uid " + std::to_string(::geteuid());
        return nullptr;
    }
    const auto program = systemProgram("mount");
    if (!program) {
        reason = "no mount program in /usr/bin, /bin, /usr/sbin or /sbin";
        return nullptr;
    }
    fs::create_directories(folder);
    std::string errors;
    if (runQuietly(*program, {"-t", "tmpfs", "-o", options, "tmpfs", folder.string()}, &errors) != 0) {
        reason = "cannot mount a tmpfs at " + folder.string() + ": " + errors;
        return nullptr;
    }
    return std::unique_ptr<TmpfsMount>(new TmpfsMount(folder));
}

TmpfsMount::~TmpfsMount() {
    const auto program = systemProgram("umount");
    std::string errors;
    if (program && runQuietly(*program, {folder_.string()}, &errors) == 0) return;
    // Something still holds it open: detach it now, it goes once that ends.
    if (!program || runQuietly(*program, {"-l", folder_.string()}, &errors) != 0) {
        std::cerr << "could not unmount " << folder_ << ": " << errors << '\n';
    }
}

std::size_t fillBlocks(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw fs::filesystem_error("cannot create", file, std::error_code(errno, std::generic_category()));
    const std::string chunk(64 * 1024, 'x');
    std::size_t total = 0;
    for (;;) {
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        if (written > 0) {
            total += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        const int error = written < 0 ? errno : ENOSPC;
        ::close(fd);
        if (error != ENOSPC) throw fs::filesystem_error("cannot fill", file, std::error_code(error, std::generic_category()));
        return total;
    }
}

std::size_t fillInodes(const fs::path& folder, const std::string& prefix) {
    for (std::size_t count = 0;; ++count) {
        const fs::path file = folder / (prefix + std::to_string(count));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno != ENOSPC) throw fs::filesystem_error("cannot fill", file, std::error_code(errno, std::generic_category()));
        return count;
    }
}

void FaultTest::TearDown() {
    // Unmounted first, newest first: removing the folder must not meet a mount point.
    while (!mounts_.empty()) mounts_.pop_back();
    DriverTest::TearDown();
}

fs::path FaultTest::mountTmpfs(const fs::path& relative, const std::string& options, std::string& reason) {
    auto mounted = TmpfsMount::mount(pathIn(relative), options, reason);
    if (!mounted) return {};
    mounts_.push_back(std::move(mounted));
    return mounts_.back()->folder();
}

bool FaultTest::prepareRefusableRuns(std::string& reason) {
    if (::geteuid() != 0) {
        asNobody_ = false; // an ordinary user is refused like anyone else
        return true;
    }
    if (::access(kSetpriv, X_OK) != 0) {
        reason = std::string("running as root, and root is never refused; ") + kSetpriv +
                 " is missing, so the driver cannot be run as an unprivileged user";
        return false;
    }
    fs::permissions(temporaryFolder(), fs::perms(0755));
    makeFolder("DataStore");
    for (const char* writable : {"obj", "tmp", "records", "DataStore"}) {
        makeFolder(writable);
        if (::chown(pathIn(writable).c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
            reason = "cannot give " + pathIn(writable).string() + " to uid 65534: " + std::strerror(errno);
            return false;
        }
    }
    asNobody_ = true;
    // The probe: without OBJROOT the driver must answer with its own message, as "nobody".
    const auto probe = runProgram(kSetpriv,
                                  {"--reuid=65534", "--regid=65534", "--clear-groups", CORVELLE_PATH, "/execroot"}, {});
    if (probe.exitStatus != 1 || probe.standardError.find("\"OBJROOT\" not set") == std::string::npos) {
        std::ostringstream text;
        text << "setpriv cannot run the driver as uid 65534 (is the build folder open to others?): " << probe;
        reason = text.str();
        asNobody_ = false;
        return false;
    }
    return true;
}

RunResult FaultTest::runDriverRefusable(const std::vector<std::string>& arguments) {
    if (!asNobody_) return runDriver(arguments);
    std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", CORVELLE_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(kSetpriv, command, environment);
}

void FaultTest::allowWriting(const fs::path& path) const {
    if (asNobody_ && ::chown(path.c_str(), kUnprivilegedId, kUnprivilegedId) != 0) {
        throw fs::filesystem_error("cannot give to uid 65534", path, std::error_code(errno, std::generic_category()));
    }
}

MeasuredRun FaultTest::runDriverMeasured(const std::vector<std::string>& arguments) {
    const std::string number = std::to_string(++measuredRuns_);
    const fs::path outputs = makeFolder(".measured");
    return runMeasured(CORVELLE_PATH, arguments, environment, temporaryFolder(),
                       {outputs / (number + ".stdout"), outputs / (number + ".stderr")}, outputs / (number + ".peak"));
}

std::vector<std::string> FaultTest::everythingBelow(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace EndToEnd
