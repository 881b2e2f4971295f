// Line settings, modem-control lines and break.
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"
#include "platform/pc/pc.h"

namespace {

constexpr int kDrainMs = 1000;

struct Code {
    int value;
    tcflag_t bits;
};

const Code kParities[] = {
    {0, 0}, {1, PARENB | PARODD}, {2, PARENB}, {3, PARENB | CMSPAR | PARODD}, {4, PARENB | CMSPAR},
};
const Code kSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};
const Code kStops[] = {{1, 0}, {2, CSTOPB}};

template <size_t N>
const Code* find_code(const Code (&table)[N], int value) {
    for (const Code& c : table)
        if (c.value == value) return &c;
    return nullptr;
}

// Waits, a tick at a time and at most a second, until the driver has sent
// what it holds: the nearest thing to the UART's holding register emptying.
void drain_out(Port& p) {
    int64_t end = pc_ms() + kDrainMs;
    for (;;) {
        int queued = 0;
        {
            std::lock_guard<std::mutex> lk(p.mu);
            if (p.fd < 0 || ioctl(p.fd, TIOCOUTQ, &queued) != 0) queued = 0;
        }
        if (queued == 0 || pc_ms() >= end) return;
        pc_sleep_ms(55);
    }
}

int set_line(int port, int bit, int on) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (on != 0 && on != 1) return kComBadArg;
    std::lock_guard<std::mutex> lk(p->mu);
    p->mlines = on ? (p->mlines | bit) : (p->mlines & ~bit);
    // While flow control holds RTS low it is raised again only at the low mark.
    bool held_low = bit == TIOCM_RTS && p->rts_low;
    if (p->fd >= 0 && p->net.kind != kNetNone)
        net_mline(*p, bit, on);
    else if (p->fd >= 0 && !held_low)
        dev_mline(p->fd, bit, on);
    return kComOk;
}

// Sets or clears the break state; a pty has none and says so, quietly.
int break_state(Port& p, bool on) {
    std::lock_guard<std::mutex> lk(p.mu);
    p.brk = on;
    if (p.mem) return kComOk;
    if (p.fd < 0) return on ? kComLost : kComOk;
    if (p.net.kind != kNetNone) return net_break(p, on);
    if (ioctl(p.fd, on ? TIOCSBRK : TIOCCBRK) == 0) return kComOk;
    if (errno == ENOTTY || errno == EINVAL) return kComOk;
    p.brk = false;
    return dev_fail(p, p.dev, errno);
}

}  // namespace

int com_setup(int port, int baud, int parity, int stop_bits, int data_bits) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    speed_t speed = p->speed_force ? dev_speed_any(p->speed_force) : dev_speed(baud);
    const Code* par = find_code(kParities, parity);
    const Code* size = find_code(kSizes, data_bits);
    const Code* stop = find_code(kStops, stop_bits);
    if (speed == B0 || !par || !size || !stop) return kComBadArg;
    drain_out(*p);
    std::lock_guard<std::mutex> lk(p->mu);
    termios t = p->want;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= size->bits | par->bits | stop->bits;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (p->fd < 0 && !p->mem) {
        // Lost: the settings go to the device when it is back.
        p->want = t;
        return kComLost;
    }
    rc = dev_apply(*p, p->fd, t);
    if (rc == kComOk) p->want = t;
    return rc;
}

int com_dtr(int port, int on) {
    return set_line(port, TIOCM_DTR, on);
}
int com_rts(int port, int on) {
    return set_line(port, TIOCM_RTS, on);
}

int com_break(int port, int ticks) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (ticks < 0) return kComBadArg;
    rc = break_state(*p, true);
    if (rc != kComOk) {
        break_state(*p, false);
        return rc;
    }
    com_delay(ticks);
    rc = break_state(*p, false);
    io_kick(*p);
    return rc;
}
