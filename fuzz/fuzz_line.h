// The serial line of the fuzz targets. The XMODEM targets: port 0 of the
// comm kit on a pseudo-terminal opened once per process, and the peer's
// side of it, which a thread of the target plays. The terminal's line side:
// port 0 as a line in memory, the machine's clock in virtual time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "platform/comm/comm.h"

namespace fuzz {

inline int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Short waits: a run is over in a fraction of a second. Too short for a
// loaded machine only means more failed transfers, never a false finding.
inline void quick_timing() {
    xm_timing.crc_ms = 40;
    xm_timing.crc_tries = 2;
    xm_timing.start_ms = 40;
    xm_timing.start_tries = 2;
    xm_timing.block_ms = 80;
    xm_timing.byte_ms = 20;
    xm_timing.send_start_ms = 80;
    xm_timing.ack_ms = 80;
    xm_timing.eot_ms = 120;
    xm_timing.retries = 4;
}

// The peer's descriptor of port 0, opened on first use.
inline int line_peer() {
    static const int fd = [] {
        pc_up();
        std::string link = scratch() + "/com1";
        if (com_wire(0, ("pty:" + link).c_str()) != 0) abort();
        if (com_open(0, 3, 4096, 4096) != kComOk) abort();
        if (com_setup(0, 115200, 0, 1, 8) != kComOk) abort();
        if (com_arm(0, 3) != kComOk) abort();
        int p = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (p < 0) abort();
        quick_timing();
        // The kit's I/O thread must be gone before the process ends.
        atexit([] { com_close(0); });
        return p;
    }();
    return fd;
}

// Drops what either side still holds from the last run.
inline void line_quiet(int fd) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0) break;
        if (read(fd, buf, sizeof buf) <= 0) break;
    }
    com_flush(0, 3);
}

inline void put(int fd, const uint8_t* d, size_t n) {
    int64_t end = now_ms() + 2000;
    while (n > 0 && now_ms() < end) {
        ssize_t w = write(fd, d, n);
        if (w > 0) {
            d += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 20);
    }
}

// What arrives within ms, and after the first byte until the line has been
// quiet for quiet_ms.
inline std::string take(int fd, int ms, int quiet_ms) {
    std::string got;
    int64_t end = now_ms() + ms;
    for (;;) {
        int64_t left = got.empty() ? end - now_ms() : quiet_ms;
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        char buf[4096];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

// Port 0 as a line in memory, opened once per process, with the machine's
// clock in virtual time: the target runs in-process, and the pauses and
// waits of what it drives cost no wall time.
inline void mem_line() {
    static const bool up = [] {
        pc_up();
        pc_clock_virtual(true);
        if (com_wire(0, "mem:fuzz") != 0) abort();
        if (com_open(0, 3, 4096, 4096) != kComOk) abort();
        if (com_setup(0, 115200, 0, 1, 8) != kComOk) abort();
        if (com_arm(0, 3) != kComOk) abort();
        return true;
    }();
    (void)up;
    // What either side still holds from the last run; every run starts at
    // the same time of day, so that an input found runs alike again.
    com_flush(0, 3);
    pc_set_local_time({2024, 6, 12, 12, 0, 0, 0});
}

// The far side sends n bytes; an emptied ring takes up to 4096 of them.
inline void mem_put(const uint8_t* d, size_t n) {
    if (com_mem_arrive(0, d, static_cast<int>(n)) != static_cast<int>(n)) abort();
}

inline void no_status(const char*) {}

// Once the input is spent, the peer tells the kit's side to give up (CAN
// CAN) until it has, so no run waits out the protocol's time-outs.
inline void give_up(int fd, const std::atomic<bool>& done, std::string* seen = nullptr) {
    static const uint8_t kCanCan[] = {0x18, 0x18};
    while (!done) {
        put(fd, kCanCan, sizeof kCanCan);
        std::string got = take(fd, 30, 5);
        if (seen) *seen += got;
    }
}

}  // namespace fuzz
