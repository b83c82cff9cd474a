// Runs a program and prints its peak resident memory in bytes. A child's peak starts at that of
// the process that spawned it, so the runner's own large memory must not be the spawning one.
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench-peak-memory PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    pid_t child = 0;
    if (int error = posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ)) {
        std::fprintf(stderr, "bench-peak-memory: cannot start %s (error %d)\n", argv[1], error);
        return 2;
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) return 2;
#ifdef __APPLE__
    const long long bytes = usage.ru_maxrss;
#else
    const long long bytes = usage.ru_maxrss * 1024LL;
#endif
    std::printf("%lld\n", bytes);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
