// How long this thread has been ready to run but not running: what a busy
// machine adds to a sleep. Tests that bound how long a wait took allow this
// much more, so that a stretched sleep of the machine's is told from a sleep
// too long of the program's own.
#pragma once

#include <cstdint>
#include <fstream>

// Seconds spent waiting for a CPU since the thread started; 0 where the
// kernel does not tell.
inline double run_queue_seconds() {
    std::ifstream f("/proc/thread-self/schedstat");
    unsigned long long on_cpu = 0, waited = 0;
    f >> on_cpu >> waited;
    return static_cast<double>(waited) / 1e9;
}

inline int64_t run_queue_ms() {
    return static_cast<int64_t>(run_queue_seconds() * 1000);
}
