// The I/O thread: the kit's stand-in for the UART interrupt handler. It
// sleeps in poll() on the device and its kick pipe, reads into the receive
// ring only while it has room (the kernel keeps the rest), writes from the
// transmit ring while nothing holds it, and does the flow control.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"
#include "platform/comm/uucp_lock.h"

int64_t kit_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

namespace {

constexpr uint32_t kChunk = 512;
constexpr int kReopenMs = 1000;
constexpr int kHupMs = 100;
constexpr int kOutsideSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGWINCH, SIGCHLD, SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU,  SIGCONT, SIGPIPE};

struct Plan {
    int fd;
    short events;
};

// What the thread waits for, under mu.
Plan plan_of(const Port& p) {
    Plan pl{p.fd, 0};
    if (p.lost) return Plan{-1, 0};
    if (p.rx_on && !p.rx_direct && rx_room(p) > 0 && !p.rx_stalled) pl.events |= POLLIN;
    bool ring_out = p.tx_on && p.tx.count > 0 && !p.held && !p.brk;
    if (p.ctl_out >= 0 || ring_out || net_wants_out(p)) pl.events |= POLLOUT;
    return pl;
}

void drain_kick(Port& p) {
    // A read that comes back short has emptied the pipe.
    char sink[64];
    while (read(p.kick[0], sink, sizeof sink) == static_cast<ssize_t>(sizeof sink)) {
    }
}

void lose(Port& p, int err) {
    {
        std::lock_guard<std::mutex> lk(p.mu);
        // A number lent to the main thread stays open until it is given back.
        if (p.fd >= 0 && p.fd_lent)
            p.fd_retired = p.fd;
        else if (p.fd >= 0)
            close(p.fd);
        p.fd = -1;
        ++p.fd_gen;
        // A pseudo-terminal's number is soon another program's: so is its
        // lock, also when a link led to it (the link's own is kept while it
        // is reopened).
        if (p.no_reopen)
            uucp_unlock(p);
        else if (p.on_pts)
            uucp_unlock_behind(p);
        p.lost = true;
        p.event = true;
        // Queued bytes must never reach whatever the path leads to next.
        ring_drop(p.tx, p.tx.count);
        ++p.tx_gen;
        p.held = false;
        p.xoff_sent = false;
        p.rts_low = false;
        p.ctl_out = -1;
        if (p.net.kind != kNetNone)
            net_lost_text(p, err);
        else
            snprintf(p.err, sizeof p.err, "%s: device lost (%s); %s", p.dev, strerror(err),
                     p.no_reopen ? "a pseudo-terminal does not come back"
                                 : "trying to reopen it every second");
    }
    wake_post();
}

void try_reopen(Port& p) {
    int fd = -1;
    if (dev_reopen(p, &fd) != 0) return;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        // A link may lead elsewhere now: the device it leads to is claimed
        // before it is used, and one held by a live program is left alone.
        if (p.net.kind == kNetNone && !p.is_pty && uucp_lock(p) != kComOk) {
            close(fd);
            return;
        }
        p.fd = fd;
        ++p.fd_gen;
        if (p.net.kind != kNetNone) net_connected(p, fd);
        dev_put(p, fd, p.want);
        dev_lines(fd, p.mlines);
        p.lost = false;
    }
    wake_post();
}

// Puts n received bytes into the receive ring; XON and XOFF are consumed
// while software flow is on. Under mu; true when RTS must be dropped,
// *was_empty when the ring was empty before.
bool ring_in(Port& p, const uint8_t* buf, uint32_t n, bool* was_empty) {
    *was_empty = p.rx.count == 0;
    // Most pieces hold neither XON nor XOFF: they go in whole.
    if (p.flow != kFlowXon || (!std::memchr(buf, p.xon, n) && !std::memchr(buf, p.xoff, n))) {
        ring_write(p.rx, buf, n);
    } else {
        // The remote's XON and XOFF are acted on and never stored.
        uint8_t kept[kReadChunk];
        uint32_t m = 0;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t b = buf[i];
            if (b == p.xon || b == p.xoff)
                p.held = b == p.xoff;
            else
                kept[m++] = b;
        }
        ring_write(p.rx, kept, m);
    }
    bool drop_rts = flow_high(p);
    if (rx_room(p) == 0) p.rx_stalled = true;
    *was_empty = *was_empty && p.rx.count > 0;
    return drop_rts;
}

}  // namespace

void io_take_in(Port& p, const uint8_t* buf, uint32_t n) {
    bool drop_rts, was_empty;
    int fd;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        drop_rts = ring_in(p, buf, n, &was_empty);
        fd = p.fd;
    }
    if (drop_rts && fd >= 0) dev_mline(fd, TIOCM_RTS, false);
    if (was_empty) wake_post();
}

namespace {

// A hang-up: a pseudo-terminal master only sleeps (its own slave end stays
// open, so this is transient); a real device is gone.
void hang_up(Port& p, int err, bool* backoff) {
    if (p.is_pty)
        *backoff = true;
    else
        lose(p, err);
}

void do_read(Port& p, short rv, bool* backoff) {
    uint32_t room;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        // The main thread reads: a hang-up is its to find (the descriptor
        // must stay open under it), and the thread only waits a while.
        if (p.rx_direct) {
            if (rv & (POLLHUP | POLLERR)) *backoff = true;
            return;
        }
        room = p.rx_on ? rx_room(p) : 0;
    }
    if (room == 0) {
        if (rv & (POLLHUP | POLLERR)) hang_up(p, EIO, backoff);
        return;
    }
    uint8_t buf[kReadChunk];
    size_t want = room < kReadChunk ? room : kReadChunk;
    ssize_t n = p.net.kind != kNetNone ? net_recv(p, buf, want) : read(p.fd, buf, want);
    if (n > 0) {
        io_take_in(p, buf, static_cast<uint32_t>(n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (rv & (POLLHUP | POLLERR)) hang_up(p, EIO, backoff);
        return;
    }
    hang_up(p, n < 0 ? errno : EIO, backoff);
}

// Sends the pending control byte. On a tty tcflow sends XON or XOFF ahead
// of anything the driver holds back; a pty master has no such path.
bool send_ctl(int fd, uint8_t b, int tty_action) {
    if (tty_action >= 0) return tcflow(fd, tty_action) == 0;
    return write(fd, &b, 1) == 1;
}

// The tcflow action that sends b on a tty (its termios start and stop
// characters are the kit's XON and XOFF), or -1 to write it. Under mu.
int ctl_action(const Port& p, int b) {
    if (p.is_pty) return -1;
    if (b == p.want.c_cc[VSTOP]) return TCIOFF;
    if (b == p.want.c_cc[VSTART]) return TCION;
    return -1;
}

void do_write(Port& p, bool* backoff) {
    if (p.net.kind != kNetNone) {
        int err = 0;
        if (!net_write(p, &err)) hang_up(p, err, backoff);
        return;
    }
    uint8_t out[kChunk];
    uint32_t n = 0;
    int ctl;
    int action = -1;
    uint32_t gen;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        ctl = p.ctl_out;
        if (ctl >= 0) action = ctl_action(p, ctl);
        gen = p.tx_gen;
        if (ctl < 0 && p.tx_on && !p.held && !p.brk) {
            n = ring_span(p.tx);
            if (n > kChunk) n = kChunk;
            memcpy(out, p.tx.buf + p.tx.head, n);
        }
    }
    if (ctl >= 0) {
        bool sent = send_ctl(p.fd, static_cast<uint8_t>(ctl), action);
        std::lock_guard<std::mutex> lk(p.mu);
        if (sent && p.ctl_out == ctl) p.ctl_out = -1;
        return;
    }
    if (n == 0) return;
    ssize_t w = write(p.fd, out, n);
    if (w > 0) {
        std::lock_guard<std::mutex> lk(p.mu);
        // A flush meanwhile emptied the ring; what it holds now is newer.
        if (p.tx_gen == gen) ring_drop(p.tx, static_cast<uint32_t>(w));
        return;
    }
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) return;
    hang_up(p, w < 0 ? errno : EIO, backoff);
}

void io_loop(Port* pp) {
    Port& p = *pp;
    bool backoff = false;
    int64_t next_reopen = 0;
    for (;;) {
        Plan pl;
        bool lost;
        {
            std::lock_guard<std::mutex> lk(p.mu);
            if (p.stop) return;
            if (p.direct_seen != p.direct_gen) {
                p.direct_seen = p.direct_gen;
                p.direct_cv.notify_all();
            }
            pl = plan_of(p);
            lost = p.lost;
        }
        int timeout = -1;
        if (lost && !p.no_reopen) {
            int64_t now = kit_ms();
            if (next_reopen == 0) next_reopen = now + kReopenMs;
            timeout = next_reopen > now ? static_cast<int>(next_reopen - now) : 0;
        }
        if (backoff) {
            pl.fd = -1;
            timeout = kHupMs;
        }
        pollfd fds[2] = {{p.kick[0], POLLIN, 0}, {pl.fd, pl.events, 0}};
        int n = poll(fds, pl.fd >= 0 ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR) poll(nullptr, 0, kHupMs);
        if (fds[0].revents & POLLIN) drain_kick(p);
        backoff = false;
        if (lost) {
            if (!p.no_reopen && kit_ms() >= next_reopen) {
                next_reopen = kit_ms() + kReopenMs;
                try_reopen(p);
            }
            continue;
        }
        next_reopen = 0;
        short rv = pl.fd >= 0 ? fds[1].revents : 0;
        if (rv & POLLNVAL) {
            lose(p, EBADF);
            continue;
        }
        if (rv & (POLLIN | POLLHUP | POLLERR)) do_read(p, rv, &backoff);
        if ((rv & POLLOUT) && !backoff) do_write(p, &backoff);
    }
}

}  // namespace

int io_start(Port& p) {
    if (pipe2(p.kick, O_NONBLOCK | O_CLOEXEC) != 0) return dev_fail(p, "kit pipe", errno);
    p.stop = false;
    // The thread takes none of the signals that come from outside: they
    // belong to the main program, whose waits watch for them. Faults still
    // reach the crash path.
    sigset_t outside, old;
    sigemptyset(&outside);
    for (int sig : kOutsideSignals) sigaddset(&outside, sig);
    pthread_sigmask(SIG_BLOCK, &outside, &old);
    bool started = true;
    try {
        p.th = std::thread(io_loop, &p);
    } catch (...) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        close(p.kick[0]);
        close(p.kick[1]);
        p.kick[0] = p.kick[1] = -1;
        snprintf(p.err, sizeof p.err, "%s: cannot start the I/O thread", p.dev);
        return kComNoMem;
    }
    return kComOk;
}

void io_stop(Port& p) {
    {
        std::lock_guard<std::mutex> lk(p.mu);
        p.stop = true;
    }
    io_kick(p);
    if (p.th.joinable()) p.th.join();
    close(p.kick[0]);
    close(p.kick[1]);
    p.kick[0] = p.kick[1] = -1;
    p.stop = false;
}

void io_direct(Port& p, bool on) {
    std::unique_lock<std::mutex> lk(p.mu);
    if (on == p.rx_direct || (on && (p.net.kind != kNetNone || !p.th.joinable()))) return;
    p.rx_direct = on;
    uint32_t gen = ++p.direct_gen;
    lk.unlock();
    io_kick(p);
    if (!on) return;
    // A read the thread began before it saw the change ends first, and its
    // bytes are in the ring ahead of any read here.
    lk.lock();
    p.direct_cv.wait(lk, [&] { return p.direct_seen == gen || p.stop; });
}

int fd_lend(Port& p, uint32_t* gen) {
    *gen = p.fd_gen;
    p.fd_lent = p.fd >= 0;
    return p.fd;
}

bool fd_return(Port& p, uint32_t gen) {
    p.fd_lent = false;
    if (p.fd_retired >= 0) close(p.fd_retired);
    p.fd_retired = -1;
    return p.fd_gen == gen;
}

int io_pull_fd(Port& p) {
    std::lock_guard<std::mutex> lk(p.mu);
    return p.rx_direct && !p.lost ? p.fd : -1;
}

int io_pull(Port& p) {
    ssize_t n = -1;
    {
        // Under the lock, the RTS drop too, so that the thread cannot close the
        // device meanwhile.
        std::lock_guard<std::mutex> lk(p.mu);
        if (!p.rx_direct || p.lost) return -1;
        uint32_t room = p.rx_on ? rx_room(p) : 0;
        if (room == 0) return 0;
        uint8_t buf[kReadChunk];
        n = read(p.fd, buf, room < kReadChunk ? room : kReadChunk);
        bool was_empty;
        if (n > 0 && ring_in(p, buf, static_cast<uint32_t>(n), &was_empty))
            dev_mline(p.fd, TIOCM_RTS, false);
    }
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && errno == EINTR) return 0;
    // Nothing after the device was reported ready: at its end, or failed.
    io_direct(p, false);
    return -1;
}

void io_kick(Port& p) {
    if (p.kick[1] < 0) return;  // no thread to wake (a mem: line)
    char k = 'k';
    if (write(p.kick[1], &k, 1) < 0) {
        // Pipe full: the thread has a wake-up waiting already.
    }
}
