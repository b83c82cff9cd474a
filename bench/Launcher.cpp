// The reference launcher of the skewed-targets scenario: starts a tool once per argument group, in
// the order given, with at most SLOTS running at once. One thread per slot takes the next group and
// waits for its own run, so a busy machine delays each slot's refill, not every refill in turn.
// Usage: bench-launcher SLOTS ARGUMENTS_PER_RUN INPUT TOOL, INPUT holding NUL-ended arguments.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::vector<std::string> readArguments(const char* path) {
    std::ifstream input(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
}

// Runs TOOL with arguments[first, first + count) and waits for it; true if it ended with status 0.
bool runOnce(const char* tool, std::vector<std::string>& arguments, std::size_t first, std::size_t count) {
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (std::size_t i = first; i < first + count; ++i) argv.push_back(arguments[i].data());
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
    std::vector<std::string> arguments = readArguments(argv[3]);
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
