// The reference launcher of the skewed-targets and many-targets scenarios, and the floor of the
// driver's spawning: starts a tool once per argument group, in the order given, with at most SLOTS
// running at once, and does nothing else (no response file is written: the groups name files made
// beforehand). One thread per slot takes the next group and waits for its own run, so a busy
// machine delays each slot's refill, not every refill in turn.
// Usage: bench-launcher SLOTS ARGUMENTS_PER_RUN INPUT TOOL, INPUT holding NUL-ended arguments.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The input's NUL-ended arguments, pointing into its text, which is read whole in one read of its
// size: the floor of spawning should hold no more than one look at each argument (a stream that
// read it a byte at a time and a string per argument were 85% of the launcher's instructions).
class Arguments {
public:
    explicit Arguments(const char* path) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd < 0 || ::fstat(fd, &status) != 0) {
            std::fprintf(stderr, "bench-launcher: cannot read %s\n", path);
            std::exit(2);
        }
        const auto size = static_cast<std::size_t>(status.st_size);
        text_.reset(new char[size + 1]);
        std::size_t got = 0;
        for (ssize_t count; got < size && (count = ::read(fd, text_.get() + got, size - got)) > 0;) {
            got += static_cast<std::size_t>(count);
        }
        ::close(fd);
        for (char *at = text_.get(), *end = at + got, *nul; at < end && (nul = static_cast<char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at))));
             at = nul + 1) {
            pointers_.push_back(at);
        }
    }

    std::size_t size() const noexcept { return pointers_.size(); }
    char* operator[](std::size_t i) const noexcept { return pointers_[i]; }

private:
    std::unique_ptr<char[]> text_;
    std::vector<char*> pointers_;
};

// Runs TOOL with arguments[first, first + count) and waits for it; true if it ended with status 0.
bool runOnce(const char* tool, const Arguments& arguments, std::size_t first, std::size_t count) {
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (std::size_t i = first; i < first + count; ++i) argv.push_back(arguments[i]);
    argv.push_back(nullptr);
    pid_t child = 0;
    if (int error = posix_spawn(&child, tool, nullptr, nullptr, argv.data(), environ)) {
        std::fprintf(stderr, "bench-launcher: cannot start %s (error %d)\n", tool, error);
        return false;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: bench-launcher SLOTS ARGUMENTS_PER_RUN INPUT TOOL\n", stderr);
        return 2;
    }
    const long slots = std::atol(argv[1]);
    const auto perRun = static_cast<std::size_t>(std::atol(argv[2]));
    const Arguments arguments(argv[3]);
    if (slots < 1 || perRun < 1 || arguments.size() % perRun != 0) {
        std::fputs("bench-launcher: bad slots, group size or input\n", stderr);
        return 2;
    }
    const std::size_t runs = arguments.size() / perRun;
    std::atomic<std::size_t> cursor{0};
    std::atomic<int> failures{0};
    auto slot = [&] {
        for (std::size_t run; (run = cursor.fetch_add(1)) < runs;) {
            if (!runOnce(argv[4], arguments, run * perRun, perRun)) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (long i = 0; i < slots; ++i) threads.emplace_back(slot);
    for (auto& thread : threads) thread.join();
    return failures == 0 ? 0 : 1;
}
