// The waits of both XMODEM directions: a byte within a time, room in the
// transmit ring, a quiet line; the abort key; cancelling; status lines.
#include <cstdarg>
#include <cstdio>

#include "platform/comm/port.h"
#include "platform/comm/xmodem.h"
#include "platform/pc/pc.h"

XmTiming xm_timing = {
    3000,   // crc_ms
    3,      // crc_tries
    10000,  // start_ms
    10,     // start_tries
    10000,  // block_ms
    1000,   // byte_ms
    60000,  // send_start_ms
    10000,  // ack_ms
    15000,  // eot_ms: longer than a receiver waits before asking again
    10,     // retries
    100,    // eot_quiet_ms
    3000,   // cancel_ms
};

namespace {

constexpr int kTickMs = 55;
constexpr int kRoomSliceMs = 10;
constexpr int kPurgeRounds = 5;
// How long a cancel may take to leave the transmit ring.
constexpr int kCancelDrainMs = 1000;
constexpr int kStatusLen = 128;

// True when the operator asked to stop. Ctrl-Break (key word 0) stays in the
// buffer so that the main loop still ends afterwards. kXwNoKey looks at no key.
bool abort_pressed(int key) {
    if (key == kXwNoKey) return false;
    uint16_t w;
    while (kbd_peek(&w)) {
        if (w == 0) return true;
        kbd_pop(&w);
        if ((w & 0xFF) == key) return true;
    }
    return false;
}

}  // namespace

int xw_getc(int port, int ms, int abort_key) {
    int64_t end = pc_ms() + ms;
    int rc;
    Port* p = port_of(port, true, &rc);
    for (;;) {
        int c = com_getc(port);
        if (c >= 0) return c;
        if (c != kComRxEmpty || port_lost(port)) return kXwLost;
        if (abort_pressed(abort_key)) return kXwAbort;
        int64_t left = end - pc_ms();
        if (left <= 0) return kXwTimeout;
        int slice = static_cast<int>(left < kTickMs ? left : kTickMs);
        int fd = p ? io_pull_fd(*p) : -1;
        if (fd < 0)
            pc_wait(slice);
        else if (pc_wait_io(fd, slice))
            io_pull(*p);
    }
}

int xw_read(int port, uint8_t* buf, int n, int ms, int abort_key, int* came) {
    int got = 0;
    while (got < n) {
        int k = com_read(port, buf + got, n - got);
        if (k > 0) {
            got += k;
            continue;
        }
        int c = xw_getc(port, ms, abort_key);
        if (c < 0) {
            if (came) *came = got;
            return c;
        }
        buf[got++] = static_cast<uint8_t>(c);
    }
    return n;
}

int xw_put(int port, const uint8_t* b, int n, int ms, int abort_key) {
    int64_t end = pc_ms() + ms;
    int done = 0;
    for (;;) {
        int q = com_write(port, b + done, n - done);
        if (q < 0) return kXwLost;
        done += q;
        if (done >= n) return 0;
        if (abort_pressed(abort_key)) return kXwAbort;
        if (pc_ms() >= end) return kXwTimeout;
        // Nothing signals room in the ring; received bytes must not cut
        // these short sleeps shorter still.
        wake_drain();
        pc_wait(kRoomSliceMs);
    }
}

int xw_purge(int port, int ms, int abort_key, int* tail) {
    // A line that never falls quiet is purged for a while, not for ever.
    int64_t give_up = pc_ms() + static_cast<int64_t>(ms) * kPurgeRounds;
    int dropped = 0;
    for (;;) {
        int c = xw_getc(port, ms, abort_key);
        if (c == kXwTimeout) return dropped;
        if (c < 0) return c;
        ++dropped;
        if (tail) *tail = xm_can_tail(*tail, static_cast<uint8_t>(c));
        if (pc_ms() >= give_up) return dropped;
    }
}

void xw_cancel(int port) {
    static const uint8_t kCancel[] = {kCan, kCan, kCan, kCan, kCan, kCan, kCan, kCan,
                                      8,    8,    8,    8,    8,    8,    8,    8};
    com_write(port, kCancel, sizeof kCancel);
    // On the line before whatever the terminal sends next (the exit macro
    // after a signal), and before the port may close.
    int64_t end = pc_ms() + kCancelDrainMs;
    while (com_status(port, 5) == 0 && !port_lost(port) && pc_ms() < end) {
        wake_drain();
        pc_wait(kRoomSliceMs);
    }
}

int xw_gone(int port, XmShow show, int why, const char* abort_text, const char* lost_text) {
    if (why == kXwAbort) {
        xw_cancel(port);
        xw_say(show, "%s", abort_text);
        return kXmAbort;
    }
    xw_say(show, "%s", lost_text);
    return kXmCarrier;
}

void xw_say(XmShow show, const char* fmt, ...) {
    char line[kStatusLen];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    show(line);
}

void xw_begin(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return;
    {
        std::lock_guard<std::mutex> lk(p->mu);
        flow_park(*p);
    }
    io_kick(*p);
    io_direct(*p, true);
}

void xw_end(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return;
    io_direct(*p, false);
    {
        std::lock_guard<std::mutex> lk(p->mu);
        flow_unpark(*p);
    }
    io_kick(*p);
}
