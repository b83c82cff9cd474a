// peak-memory [--address-space KILOBYTES] REPORT PROGRAM [ARGUMENT...]: runs PROGRAM as its child
// with this process's environment, streams and folder (and, if given, its address space limited to
// KILOBYTES, so that memory runs out), writes the child's peak resident memory in kilobytes to
// REPORT, and ends as the child ended (same exit status, or the same signal).
//
// Tests run the programs they measure through it: a child spawned straight from a test process
// shares that process's memory until it starts the program, so its peak would be the test's own.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace {

constexpr int kOwnFailure = 125;

int fail(const char* what, int error) {
    std::fprintf(stderr, "peak-memory: %s: %s\n", what, std::strerror(error));
    return kOwnFailure;
}

long kilobytes(const struct rusage& usage) {
#ifdef __APPLE__
    return usage.ru_maxrss / 1024; // bytes there, kilobytes elsewhere
#else
    return usage.ru_maxrss;
#endif
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--address-space") == 0) {
        const rlim_t bytes = static_cast<rlim_t>(std::strtoull(argv[2], nullptr, 10)) * 1024;
        const struct rlimit limit {bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) return fail("setrlimit", errno);
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fputs("usage: peak-memory [--address-space KILOBYTES] REPORT PROGRAM [ARGUMENT...]\n", stderr);
        return kOwnFailure;
    }
    pid_t child = 0;
    if (const int error = ::posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ)) {
        return fail(argv[2], error);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return fail("wait4", errno);
    }
    std::ofstream report(argv[1], std::ios::trunc);
    report << kilobytes(usage) << '\n';
    report.close();
    if (!report) return fail(argv[1], errno);

    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : kOwnFailure;
}
