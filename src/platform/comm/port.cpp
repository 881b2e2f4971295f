// Taking and giving back a port: com_open, com_close, com_exit, and what the
// program may ask about a port's device afterwards.
#include "platform/comm/port.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/comm/comm.h"
#include "platform/pc/pc.h"

// Holds the port records and takes a port from closed to open and back. Opening resolves the
// device value, allocates the rings, opens and sets up the device and then starts the I/O thread;
// closing stops the thread before anything it uses goes away. The wiring and speed overrides are
// only stored here and take effect at the next open. Queries that touch what the I/O thread writes
// hold the port's lock.
Port com_ports[2];

namespace {

constexpr int kRingMax = 65535;
bool wake_registered = false;
bool exit_hooked = false;

const char* wiring_var(int port) {
    return port == 0 ? "TALVORN_COM1" : "TALVORN_COM2";
}

// May run twice, from com_exit and as the exit hook; ports already closed are skipped.
void close_all() {
    for (int i = 0; i < kComPorts; ++i)
        if (com_ports[i].open) com_close(i);
}

bool any_open() {
    for (const Port& p : com_ports)
        if (p.open) return true;
    return false;
}

// Runs before io_start, so it needs no lock. Both directions start switched off, whatever options
// asks for.
void reset_state(Port& p, int options) {
    p.options = options;
    p.rx_on = p.tx_on = false;
    p.brk = false;
    p.flow = kFlowNone;
    p.flow_parked = -1;
    p.lo_mark = p.hi_mark = 1;
    p.cts_hold = p.rts_follow = false;
    p.held = p.xoff_sent = p.rts_low = false;
    p.ctl_out = -1;
    p.lost = p.event = false;
    // Linux raises both lines when a tty is opened.
    p.mlines = TIOCM_DTR | TIOCM_RTS;
}

int fail_open(Port& p, int rc) {
    ring_free(p.rx);
    ring_free(p.tx);
    return rc;
}

// Raw mode at 9600 8N1 (or the forced speed) until com_setup says otherwise.
int first_settings(Port& p) {
    // Starts from the settings found on the device, so that whatever dev_raw leaves alone keeps
    // its value.
    termios t = p.saved;
    dev_raw(t);
    if (p.speed_force) {
        cfsetispeed(&t, dev_speed_any(p.speed_force));
        cfsetospeed(&t, dev_speed_any(p.speed_force));
    }
    int rc = dev_apply(p, p.fd, t);
    // Recorded only once the device took them, since these are the settings applied again after a
    // reopen.
    if (rc == kComOk) p.want = t;
    return rc;
}

// Both ports share one wake-up descriptor, so it is registered once, until the last port closes.
// The exit hook is never taken back, so its flag stays set.
void hook_pc() {
    if (!wake_registered) pc_add_wake_fd(wake_fd(), wake_take);
    wake_registered = true;
    if (!exit_hooked) pc_on_exit(close_all);
    exit_hooked = true;
}

}  // namespace

Port* port_of(int port, bool must_be_open, int* rc) {
    if (port < 0 || port >= kComPorts) {
        *rc = kComBadPort;
        return nullptr;
    }
    Port* p = &com_ports[port];
    if (must_be_open && !p->open) {
        *rc = kComNotOpen;
        return nullptr;
    }
    *rc = kComOk;
    return p;
}

int com_wire(int port, const char* device) {
    int rc;
    Port* p = port_of(port, false, &rc);
    if (!p) return rc;
    // A value that does not fit is refused, not cut to a different path. Null or an empty string
    // clears the override.
    if (device && strlen(device) >= sizeof p->wired) return kComNameLong;
    snprintf(p->wired, sizeof p->wired, "%s", device ? device : "");
    return kComOk;
}

int com_speed(int port, long bps) {
    int rc;
    Port* p = port_of(port, false, &rc);
    if (!p) return rc;
    // 0 has no speed code but is let through: it clears the override.
    if (bps != 0 && dev_speed_any(bps) == B0) return kComBadArg;
    p->speed_wired = bps;
    return kComOk;
}

namespace {

// A com_speed over the value's own forced speed.
int force_speed(Port& p) {
    if (!p.speed_wired) return kComOk;
    if (p.net.kind == kNetRaw) {
        snprintf(p.err, sizeof p.err,
                 "%s: raw TCP carries no line settings (set the speed at the server, or use "
                 "rfc2217://)",
                 std::string(p.dev).c_str());
        return kComBadArg;
    }
    p.speed_force = p.speed_wired;
    return kComOk;
}

}  // namespace

// A failure once the rings are being allocated leaves through fail_open, which frees them. The
// open flag is set last, so calls that need an open port refuse this one until everything is in
// place.
int com_open(int port, int options, int rx_bufsz, int tx_bufsz) {
    int rc;
    Port* p = port_of(port, false, &rc);
    if (!p) return rc;
    if (p->open) {
        // The thread may be writing a loss report.
        std::lock_guard<std::mutex> lk(p->mu);
        snprintf(p->err, sizeof p->err, "%s: port already open", std::string(p->dev).c_str());
        return kComInUse;
    }
    if (rx_bufsz < 2 || tx_bufsz < 2 || rx_bufsz > kRingMax || tx_bufsz > kRingMax) {
        snprintf(p->err, sizeof p->err, "buffer sizes %d and %d: each must be 2 to %d bytes",
                 rx_bufsz, tx_bufsz, kRingMax);
        return kComBufSize;
    }
    // Bit 0 is receive and bit 1 transmit, so 1 to 3 means at least one direction.
    if (options < 1 || options > 3) return kComBadArg;
    std::string spec = p->wired[0] ? std::string(p->wired) : wiring_get(wiring_var(port));
    if (int bad = dev_parse(*p, spec.c_str()); bad != kComOk) return bad;
    // Has to follow dev_parse: it tests the kind of value found there, and com_speed's number
    // replaces the one in the value.
    if (int bad = force_speed(*p); bad != kComOk) return bad;
    // Leftovers of an earlier opening would otherwise count as held bytes and shrink the room in
    // the new ring. No thread runs yet, so relaxed order is enough.
    p->rx_stalled = false;
    p->rx_batch_n = p->rx_batch_at = 0;
    p->rx_ahead.store(0, std::memory_order_relaxed);
    if (!ring_alloc(p->rx, static_cast<uint32_t>(rx_bufsz)) ||
        !ring_alloc(p->tx, static_cast<uint32_t>(tx_bufsz))) {
        snprintf(p->err, sizeof p->err, "%s: no memory for the buffers",
                 std::string(p->dev).c_str());
        return fail_open(*p, kComNoMem);
    }
    // Done before the device is opened, so a failure here has only the rings to give back.
    if (!wake_init()) return fail_open(*p, dev_fail(*p, "wake-up descriptor", errno));
    rc = dev_open(*p);
    if (rc != kComOk) return fail_open(*p, rc);
    reset_state(*p, options);
    rc = first_settings(*p);
    if (rc == kComOk) {
        // Cleared before the thread runs: a loss it reports at once stays told.
        p->err[0] = '\0';
        // A line in memory has no device to serve: its far side is the caller.
        if (!p->mem) rc = io_start(*p);
    }
    if (rc != kComOk) {
        // The device is open by now, whether the settings or the thread failed, so it is given
        // back before the rings.
        dev_close(*p);
        return fail_open(*p, rc);
    }
    hook_pc();
    p->open = true;
    return kComOk;
}

int com_close(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    // Joined first, because the thread reads the descriptor without the lock and would otherwise
    // meet a closed device and freed rings.
    if (!p->mem) io_stop(*p);
    dev_close(*p);
    // Not reset by com_open, so a generation noted before this close does not match after the next
    // one.
    ++p->fd_gen;
    ring_free(p->rx);
    ring_free(p->tx);
    p->open = false;
    // Tested after this port's flag is cleared, so that it does not count itself; the other port
    // may still need the descriptor.
    if (!any_open() && wake_registered) {
        pc_del_wake_fd(wake_fd());
        wake_registered = false;
    }
    return kComOk;
}

void com_exit(int code) {
    close_all();
    pc_exit(code);
}

// Works on a closed port too, so the reason for a failed com_open can be read. The text holds
// until the next call for the same port overwrites it.
const char* com_errtext(int port) {
    int rc;
    Port* p = port_of(port, false, &rc);
    if (!p) return "";
    // The thread may be writing a loss report; hand out a stable copy.
    static char copy[kComPorts][kErrLen];
    std::lock_guard<std::mutex> lk(p->mu);
    snprintf(copy[port], sizeof copy[port], "%s", p->err);
    return copy[port];
}

const char* com_device(int port) {
    int rc;
    Port* p = port_of(port, false, &rc);
    if (!p) return "";
    if (!p->open) {
        std::string spec = p->wired[0] ? std::string(p->wired) : wiring_get(wiring_var(port));
        // A closed port is parsed afresh, so the answer follows the present wiring. Writing dev
        // without the lock is allowed because no thread runs while the port is closed.
        dev_parse(*p, spec.c_str());
    }
    return p->dev;
}

int com_event(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return 0;
    std::lock_guard<std::mutex> lk(p->mu);
    if (!p->event) return 0;
    // Cleared under the same lock as the test, so each loss is reported once; port_lost goes on
    // telling the state itself.
    p->event = false;
    return kComLost;
}

int com_wake_fd() {
    return wake_fd();
}

bool port_lost(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return false;
    std::lock_guard<std::mutex> lk(p->mu);
    return p->lost;
}

uint32_t port_overruns(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return 0;
    std::lock_guard<std::mutex> lk(p->mu);
    serial_icounter_struct ic{};
    // No wire, no counters: a pseudo-terminal or a socket refuses the ask,
    // and it would cost a system call at every read of a transfer.
    if (p->fd < 0 || p->is_pty || p->on_pts || p->net.kind != kNetNone) return 0;
    // Asked with the lock held, so that the I/O thread cannot close or replace the descriptor
    // during the call.
    if (ioctl(p->fd, TIOCGICOUNT, &ic) != 0) return 0;
    return static_cast<uint32_t>(ic.overrun + ic.buf_overrun);
}

long port_bps(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return 0;
    std::lock_guard<std::mutex> lk(p->mu);
    // A forced speed may have no termios code, 250000 for example, so it is answered directly and
    // not worked out from want.
    return p->speed_force ? p->speed_force : dev_bps(cfgetospeed(&p->want));
}
