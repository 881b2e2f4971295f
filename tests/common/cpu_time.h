// The CPU time this process has used, for tests that a wait sleeps rather
// than spins: the figure they compare with the wall time that went by.
#pragma once

#include <sys/resource.h>

#include <cstdint>

inline int64_t cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}
