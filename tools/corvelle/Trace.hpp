/*
 * Prints a label with the monotonic clock's nanoseconds to standard error.
 */
#pragma once
#include <cstdio>
#include <ctime>
inline void traceMark(const char* what) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds widen before multiplying: 2 s and 5 ns give 2000000005.
    std::fprintf(stderr, "TRACE %lld %s\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, what);
}
