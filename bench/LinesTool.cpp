// The index import tool of the skewed-targets scenario: it sleeps a fixed time per line of its "@"
// response file, so a run lasts as long as its target is large, whatever the machine's load.
// BENCH_MICROSECONDS_PER_LINE sets the time; with BENCH_TOOL_LOG and BENCH_TOOL_TIMES set (the
// work checks only) it records its call as bench-trivial-tool does, and its start and end times.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Lines {
    long count = 0;
    char first[4096] = "";
};

// Counts the lines of the response file at `path`, keeping the first one.
void countLines(const char* path, Lines& lines) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    static char buffer[1 << 16];
    std::size_t kept = 0;
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (const char* p = buffer; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(got) - static_cast<std::size_t>(p - buffer))));) {
            if (lines.count++ == 0) {
                kept = std::min(static_cast<std::size_t>(p - buffer), sizeof lines.first - 1);
                std::memcpy(lines.first, buffer, kept);
                lines.first[kept] = '\0';
            }
            ++p;
            if (p == buffer + got) break;
        }
    }
    ::close(fd);
}

long long nowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void sleepNanoseconds(long long total) {
    timespec left{static_cast<time_t>(total / 1000000000LL), static_cast<long>(total % 1000000000LL)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void writeFile(const char* folder, const char* text) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%ld", folder, static_cast<long>(::getpid()));
    if (FILE* out = std::fopen(path, "w")) {
        std::fputs(text, out);
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv) {
    const long long start = nowNanoseconds();
    Lines lines;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '@') countLines(argv[i] + 1, lines);
    }
    const char* perLine = std::getenv("BENCH_MICROSECONDS_PER_LINE");
    const long long microseconds = perLine ? std::atoll(perLine) : 0;
    sleepNanoseconds(microseconds * 1000LL * lines.count);
    const long long end = nowNanoseconds();

    const char* log = std::getenv("BENCH_TOOL_LOG");
    const char* times = std::getenv("BENCH_TOOL_TIMES");
    if (log != nullptr && times != nullptr) {
        char text[4200];
        std::snprintf(text, sizeof text, "%d %ld %s\n", argc - 1, lines.count, lines.first);
        writeFile(log, text);
        std::snprintf(text, sizeof text, "%lld %lld %ld\n", start, end, lines.count);
        writeFile(times, text);
    }
    return 0;
}
