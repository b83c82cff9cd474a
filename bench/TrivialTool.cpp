// The index import tool of the benchmarks: it imports nothing and exits at once, so what is timed
// is the driver's own work. With BENCH_TOOL_LOG set (the work checks only) it records its call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes "ARGUMENT_COUNT LINE_COUNT FIRST_LINE" of the "@" response file into LOG/PID.
void recordCall(const char* log, int argc, char** argv) {
    long lines = 0;
    char first[4096] = "";
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '@') continue;
        if (FILE* file = std::fopen(argv[i] + 1, "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, file)) {
                if (lines++ == 0) std::snprintf(first, sizeof first, "%s", line);
            }
            std::fclose(file);
        }
    }
    char path[4096];
    std::snprintf(path, sizeof path, "%s/%ld", log, static_cast<long>(getpid()));
    if (FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%d %ld %s", argc - 1, lines, first);
        std::fclose(out);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("BENCH_TOOL_LOG")) recordCall(log, argc, argv);
    return 0;
}
