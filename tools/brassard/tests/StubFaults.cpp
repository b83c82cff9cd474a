// The stub run through peak-memory (and setpriv), whose outputs go to files in a private folder;
// mount and unmount through the system's own programs; fillers that leave a file system no room.
#include "StubFaults.hpp"

#include "TestFiles.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>
#include <sstream>
#include <system_error>

namespace brassard::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

std::optional<std::string> systemProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"}) {
        const std::string candidate = folder + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Spawns `argv[0]` with `argv`, PATH only, stdin empty and both outputs into files; waits for it.
int spawnAndWait(std::vector<std::string> argv, const std::string& workingDirectory, const std::string& outPath,
                 const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    std::vector<char*> pointers;
    for (auto& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    std::string path = "PATH=/usr/bin:/bin";
    char* envp[] = {path.data(), nullptr};

    pid_t child = 0;
    const int error = ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, pointers.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn " + argv[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

} // namespace

MeasuredStubRun runStubMeasured(const std::vector<std::string>& args, const std::string& workingDirectory,
                                bool asNobody) {
    const TemporaryDirectory outputs;
    std::vector<std::string> argv{PEAK_MEMORY_PATH, outputs / "peak"};
    if (asNobody) argv.insert(argv.end(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.emplace_back(BRASSARD_PATH);
    argv.insert(argv.end(), args.begin(), args.end());

    MeasuredStubRun run;
    run.status = spawnAndWait(argv, workingDirectory, outputs / "out", outputs / "err");
    run.out = readFile(outputs / "out");
    run.err = readFile(outputs / "err");
    if (exists(outputs / "peak")) std::istringstream(readFile(outputs / "peak")) >> run.peakKilobytes;
    return run;
}

void expectPeakBelow(const MeasuredStubRun& run, long kilobytes) {
    if (!kPeakMemoryIsMeaningful) {
        std::cout << "peak memory " << run.peakKilobytes << " KB not checked under a sanitizer\n";
        return;
    }
    EXPECT_GT(run.peakKilobytes, 0) << "no peak memory was reported";
    EXPECT_LT(run.peakKilobytes, kilobytes);
}

bool canRunRefusable(bool& asNobody, std::string& reason) {
    asNobody = ::geteuid() == 0;
    if (!asNobody) return true; // an ordinary user is refused like anyone else
    if (::access(kSetpriv, X_OK) != 0) {
        reason = std::string("running as root, and root is never refused; ") + kSetpriv +
                 " is missing, so the stub cannot be run as an unprivileged user";
        return false;
    }
    const MeasuredStubRun probe = runStubMeasured({}, "/", true);
    if (probe.status != 0 || !probe.err.empty()) {
        reason = "setpriv cannot run the stub as uid 65534 (is the build folder open to others?): status " +
                 std::to_string(probe.status) + ", " + probe.err;
        return false;
    }
    return true;
}

std::unique_ptr<TmpfsMount> TmpfsMount::mount(const std::string& folder, const std::string& options,
                                              std::string& reason) {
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
    const TemporaryDirectory outputs;
    if (spawnAndWait({*program, "-t", "tmpfs", "-o", options, "tmpfs", folder}, "/", outputs / "out",
                     outputs / "err") != 0) {
        reason = "cannot mount a tmpfs at " + folder + ": " + readFile(outputs / "err");
        return nullptr;
    }
    return std::unique_ptr<TmpfsMount>(new TmpfsMount(folder));
}

TmpfsMount::~TmpfsMount() {
    try {
        const TemporaryDirectory outputs;
        const auto program = systemProgram("umount");
        if (program && spawnAndWait({*program, folder_}, "/", outputs / "out", outputs / "err") == 0) return;
        // Something still holds it open: detach it now, it goes once that ends.
        if (!program || spawnAndWait({*program, "-l", folder_}, "/", outputs / "out", outputs / "err") != 0) {
            std::cerr << "could not unmount " << folder_ << '\n';
        }
    } catch (const std::exception& error) {
        std::cerr << "could not unmount " << folder_ << ": " << error.what() << '\n';
    }
}

void fillBlocks(const std::string& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot create " + file);
    const std::string chunk(64 * 1024, 'x');
    for (;;) {
        const ssize_t written = ::write(fd, chunk.data(), chunk.size());
        if (written > 0 || (written < 0 && errno == EINTR)) continue;
        const int error = written < 0 ? errno : ENOSPC;
        ::close(fd);
        if (error != ENOSPC) throw std::system_error(error, std::generic_category(), "cannot fill " + file);
        return;
    }
}

void fillInodes(const std::string& folder) {
    for (std::size_t count = 0;; ++count) {
        const std::string file = folder + "/filler-" + std::to_string(count);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        if (errno != ENOSPC) throw std::system_error(errno, std::generic_category(), "cannot fill " + file);
        return;
    }
}

std::vector<std::string> namesBesidesFillers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (name.rfind("filler", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace brassard::testing
