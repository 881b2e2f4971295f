// The edge of both XMODEM directions: the machine of each fed from the
// port, the keyboard, the file and the clock, and its actions carried out;
// the file opened and closed around it.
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
// How long a cancel may take to leave the transmit ring.
constexpr int kCancelDrainMs = 1000;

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

// The next event of a wait as o asks: bytes (at most o.want, into buf),
// the abort key, the line's loss or the deadline. *overruns, when not
// nullptr, is the driver's count last seen; bytes say whether it moved.
XmEvent wait_event(int port, const XmOut& o, int key, uint8_t* buf, uint32_t* overruns) {
    XmEvent ev{kEvTimeout, pc_ms()};
    if (o.due_first && ev.now >= o.deadline) return ev;
    int rc;
    Port* p = port_of(port, true, &rc);
    for (;;) {
        int k = com_read(port, buf, o.want);
        ev.now = pc_ms();
        if (k > 0) {
            ev.kind = kEvBytes;
            ev.data = buf;
            ev.n = k;
            if (overruns) {
                uint32_t ov = port_overruns(port);
                ev.overrun = ov != *overruns;
                *overruns = ov;
            }
            return ev;
        }
        if (k != kComRxEmpty || port_lost(port)) {
            ev.kind = kEvLost;
            return ev;
        }
        if (o.keys && abort_pressed(key)) {
            ev.kind = kEvAbort;
            return ev;
        }
        int64_t left = o.deadline - ev.now;
        if (left <= 0) {
            ev.kind = kEvTimeout;
            return ev;
        }
        int slice = static_cast<int>(left < kTickMs ? left : kTickMs);
        int fd = p ? io_pull_fd(*p) : -1;
        if (fd < 0)
            pc_wait(slice);
        else if (pc_wait_io(fd, slice))
            io_pull(*p);
    }
}

// Carries out the actions of one event; the event that one of them
// answers at once (a write, a read, a put), or kEvStart when none does.
XmEvent carry_out(int port, const XmOut& o, XmShow show, int key, DFile* f, uint8_t* block) {
    XmEvent ev{kEvStart, 0};
    for (int i = 0; i < o.acts; ++i) {
        const XmAct& a = o.act[i];
        switch (a.kind) {
            case kActFlushRx:
                com_flush(port, 1);
                break;
            case kActFlushStale:
                // Mostly nothing waits: the flush, its system call and the
                // I/O thread's wake-up are spared then.
                if (com_status(port, 1) > 0) com_flush(port, 1);
                break;
            case kActSend:
                com_write(port, a.data, a.n);
                break;
            case kActPut: {
                int rc = xw_put(port, a.data, a.n, xm_timing.ack_ms, key);
                if (rc == kXwLost && !port_lost(port)) rc = kXwFailed;
                ev = XmEvent{kEvPut, pc_ms(), nullptr, rc};
                break;
            }
            case kActCancel:
                xw_cancel(port);
                break;
            case kActSay:
                show(reinterpret_cast<const char*>(a.data));
                break;
            case kActWrite: {
                size_t n = static_cast<size_t>(a.n);
                bool ok = dos_fwrite(a.data, 1, n, f) == n;
                ev = XmEvent{kEvWritten, pc_ms(), nullptr, ok ? 1 : 0};
                break;
            }
            case kActRead: {
                size_t n = dos_fread(block, 1, kBlock, f);
                int got = n == 0 && dos_ferror(f) ? -1 : static_cast<int>(n);
                ev = XmEvent{kEvBlock, pc_ms(), block, got};
                break;
            }
            case kActGiveBack:
                com_unread(port, a.data, a.n);
                break;
        }
    }
    return ev;
}

// Runs a machine over the port until it ends: its result.
template <typename M, typename Step>
int drive(int port, M& m, Step step, XmShow show, int key, DFile* f) {
    uint8_t buf[kFrameMax];
    uint8_t block[kBlock];
    uint32_t overruns = port_overruns(port);
    XmEvent ev{kEvStart, pc_ms()};
    for (;;) {
        step(m, ev);
        ev = carry_out(port, m.out, show, key, f, block);
        if (m.out.done) return m.out.result;
        if (ev.kind == kEvStart) ev = wait_event(port, m.out, key, buf, &overruns);
    }
}

void say(XmShow show, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void say(XmShow show, const char* fmt, ...) {
    char line[kXmTextLen];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    show(line);
}

// One transfer of fname, either way: the checks, the file, the line made
// clean, the machine driven, the file closed and the result told.
int transfer(int port, const char* fname, bool receive, int32_t blocks, XmShow show, int key) {
    int rc;
    if (!fname || !fname[0] || !show || !port_of(port, false, &rc)) return kXmBadArg;
    if (!port_of(port, true, &rc)) return kXmNotOpen;
    char name[kXmNameShown + 1];
    snprintf(name, sizeof name, "%s", fname);
    DRxFile rf{};
    DFile* f = receive ? dos_rx_open(&rf, fname) : dos_fopen(fname, "rb");
    if (!f) {
        say(show, receive ? "XMODEM ABORT - Cannot Create %s." : "XMODEM ABORT - Cannot Find %s.",
            name);
        return kXmFile;
    }
    if (receive)
        say(show, "XMODEM Download - Opened File %s.", name);
    else if (blocks > 0)
        say(show, "XMODEM Upload - %s - %ld Blocks.", name, static_cast<long>(blocks));
    xw_begin(port);
    int result;
    long done;
    if (receive) {
        XmRecv r;
        xr_start(r, xm_timing, fname, port_bps(port));
        result = drive(port, r, xr_step, show, key, f);
        done = r.out.blocks;
    } else {
        XmSend s;
        xs_start(s, xm_timing);
        result = drive(port, s, xs_step, show, key, f);
        done = s.out.blocks;
    }
    xw_end(port);
    int closed = receive ? dos_rx_close(&rf, result == kXmOk) : dos_fclose(f);
    if (result != kXmOk) return result;
    if (closed != 0) {
        say(show, receive ? "XMODEM - ERROR Closing File %s." : "XMODEM - Error Closing %s.", name);
        return kXmClose;
    }
    say(show,
        receive ? "XMODEM Download Complete - Received %ld Blocks to %s."
                : "XMODEM Upload End - Sent %ld Blocks From %s.",
        done, name);
    return kXmOk;
}

}  // namespace

int xm_recv(int port, const char* fname, XmShow show, int abort_key) {
    return transfer(port, fname, true, 0, show, abort_key);
}

int xm_send(int port, const char* fname, int32_t blocks, XmShow show, int abort_key) {
    return transfer(port, fname, false, blocks, show, abort_key);
}

int xw_getc(int port, int ms, int abort_key) {
    XmOut o{};
    xo_wait(o, pc_ms() + ms, 1, abort_key != kXwNoKey);
    uint8_t b;
    XmEvent ev = wait_event(port, o, abort_key, &b, nullptr);
    switch (ev.kind) {
        case kEvBytes:
            return b;
        case kEvAbort:
            return kXwAbort;
        case kEvLost:
            return kXwLost;
        default:
            return kXwTimeout;
    }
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
