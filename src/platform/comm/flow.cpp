// Starting and pausing the line's work, flow control, emptying the rings.
#include <sys/ioctl.h>
#include <termios.h>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"

namespace {

uint32_t mark_of(uint32_t size, int pct) {
    uint32_t m =
        static_cast<uint32_t>(static_cast<uint64_t>(size) * static_cast<uint32_t>(pct) / 100);
    return m < 1 ? 1 : m;
}

bool pct_ok(int lo, int hi) {
    return lo >= 0 && hi <= 100 && lo < hi;
}

bool mask_ok(int mask) {
    return mask >= 1 && mask <= 3;
}

// Leaves the current kind of flow control: a remote we stopped is released.
void flow_leave(Port& p) {
    if (p.xoff_sent) p.ctl_out = p.xon;
    p.xoff_sent = false;
    p.held = false;
    if (p.rts_low && p.fd >= 0 && (p.mlines & TIOCM_RTS)) dev_mline(p.fd, TIOCM_RTS, true);
    p.rts_low = false;
}

// Common tail of com_xonxoff and com_hwflow: settings to the device, and
// the high mark looked at at once (a full ring is not read, so the thread
// would not).
void flow_enter(Port& p) {
    flow_termios(p);
    bool drop = flow_high(p);
    if (drop && p.fd >= 0) dev_mline(p.fd, TIOCM_RTS, false);
}

using Switch = void (*)(Port&, int mask);

int with_port(int port, int mask, Switch fn) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (!mask_ok(mask)) return kComBadArg;
    {
        std::lock_guard<std::mutex> lk(p->mu);
        fn(*p, mask);
    }
    io_kick(*p);
    return kComOk;
}

void arm(Port& p, int mask) {
    if (p.fd >= 0) tcflush(p.fd, TCIFLUSH);
    p.rx_on = (mask & 1) && (p.options & 1);
    p.tx_on = (mask & 2) && (p.options & 2);
}

void irq_off(Port& p, int mask) {
    if (mask & 1) p.rx_on = false;
    if (mask & 2) p.tx_on = false;
}

void irq_on(Port& p, int mask) {
    if (mask & 1) p.rx_on = p.options & 1;
    if (mask & 2) p.tx_on = p.options & 2;
}

void flush(Port& p, int which) {
    if (p.fd >= 0) net_purge(p, which);
    if (which & 1) {
        ring_drop(p.rx, p.rx.count);
        p.rx_batch_n = p.rx_batch_at = 0;
        p.rx_ahead.store(0, std::memory_order_relaxed);
        p.rx_stalled = false;
        if (p.fd >= 0) tcflush(p.fd, TCIFLUSH);
        flow_low(p);
    }
    if (which & 2) {
        ring_drop(p.tx, p.tx.count);
        ++p.tx_gen;
        // Only what the driver still counts as unsent is dropped. A
        // pseudo-terminal counts nothing, and flushing it would take back
        // bytes already handed over that the peer has not read yet (the
        // exit macro, written just before the port closes).
        int queued = 0;
        if (p.fd >= 0 && ioctl(p.fd, TIOCOUTQ, &queued) == 0 && queued > 0) tcflush(p.fd, TCOFLUSH);
    }
}

}  // namespace

bool flow_high(Port& p) {
    if (rx_held(p) < p.hi_mark) return false;
    if (p.flow == kFlowXon && !p.xoff_sent) {
        p.ctl_out = p.xoff;
        p.xoff_sent = true;
    }
    if (p.flow == kFlowHw && p.rts_follow && !p.rts_low) {
        p.rts_low = true;
        return true;
    }
    return false;
}

bool flow_low(Port& p) {
    bool kick = false;
    if (p.flow == kFlowXon && p.xoff_sent && p.rx.count < p.lo_mark) {
        p.ctl_out = p.xon;
        p.xoff_sent = false;
        kick = true;
    }
    if (p.flow == kFlowHw && p.rts_low && p.rx.count <= p.lo_mark) {
        p.rts_low = false;
        if (p.fd >= 0 && (p.mlines & TIOCM_RTS)) dev_mline(p.fd, TIOCM_RTS, true);
    }
    return kick;
}

void flow_termios(Port& p) {
    // A pty master's settings are those of the peer's end: leave its input
    // handling alone, the thread does XON/XOFF there by itself.
    if (p.is_pty) return;
    termios& t = p.want;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cflag &= ~CRTSCTS;
    if (p.flow == kFlowXon && !p.on_pts) {
        // The driver then stops sending the moment XOFF arrives, not after
        // the kilobytes it already holds. A pseudo-terminal's holds none:
        // there the thread does XON/XOFF, and the driver's input stays a
        // plain copy (IXON has it look at every byte, at a quarter of the
        // speed).
        t.c_iflag |= IXON;
        t.c_cc[VSTART] = p.xon;
        t.c_cc[VSTOP] = p.xoff;
    }
    if (p.flow == kFlowHw && p.cts_hold) t.c_cflag |= CRTSCTS;
    if (p.fd >= 0) dev_put(p, p.fd, t);
}

void flow_park(Port& p) {
    p.flow_parked = -1;
    if (p.flow != kFlowXon) return;
    flow_leave(p);
    p.flow_parked = kFlowXon;
    p.flow = kFlowNone;
    flow_termios(p);
}

void flow_unpark(Port& p) {
    if (p.flow_parked != kFlowXon) return;
    p.flow_parked = -1;
    p.flow = kFlowXon;
    flow_enter(p);
}

int com_arm(int port, int mask) {
    return with_port(port, mask, arm);
}
int com_irq_off(int port, int mask) {
    return with_port(port, mask, irq_off);
}
int com_irq_on(int port, int mask) {
    return with_port(port, mask, irq_on);
}
int com_flush(int port, int which) {
    return with_port(port, which, flush);
}

int com_xonxoff(int port, int low_pct, int high_pct, int xon, int xoff) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    bool bytes_ok = xon >= 0 && xon <= 255 && xoff >= 0 && xoff <= 255 && xon != xoff;
    if (!pct_ok(low_pct, high_pct) || !bytes_ok) return kComBadArg;
    {
        std::lock_guard<std::mutex> lk(p->mu);
        flow_leave(*p);
        p->flow = kFlowXon;
        p->flow_parked = -1;
        p->lo_mark = mark_of(p->rx.size, low_pct);
        p->hi_mark = mark_of(p->rx.size, high_pct);
        p->xon = static_cast<uint8_t>(xon);
        p->xoff = static_cast<uint8_t>(xoff);
        p->cts_hold = false;
        p->rts_follow = false;
        flow_enter(*p);
    }
    io_kick(*p);
    return kComOk;
}

int com_hwflow(int port, int low_pct, int high_pct, int rts, int cts) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (!pct_ok(low_pct, high_pct)) return kComBadArg;
    {
        std::lock_guard<std::mutex> lk(p->mu);
        flow_leave(*p);
        p->flow = kFlowHw;
        p->flow_parked = -1;
        p->lo_mark = mark_of(p->rx.size, low_pct);
        p->hi_mark = mark_of(p->rx.size, high_pct);
        p->rts_follow = rts != 0;
        p->cts_hold = cts != 0;
        flow_enter(*p);
    }
    io_kick(*p);
    return kComOk;
}
