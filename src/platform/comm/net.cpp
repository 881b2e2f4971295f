// The network branch of the device layer and the I/O thread: a TCP
// connection to a serial server, raw or with RFC 2217's commands.
#include "platform/comm/net.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"

namespace {

constexpr int kNetConnectMs = 3000;
constexpr int kReconnectMs = 1000;
// A server that vanishes without closing is noticed within about 25 s.
constexpr int kKeepIdleS = 10, kKeepIntvlS = 5, kKeepCnt = 3;
constexpr size_t kSendChunk = 512;
// Failures of getaddrinfo, told apart from errno values.
constexpr int kNameErr = -1000;

struct NetErr {
    int err;
    const char* reason;
    const char* hint;  // @ stands for the wiring variable
};

const NetErr kNetErrs[] = {
    {ECONNREFUSED, "connection refused", "nothing listens there: start the serial server or set @"},
    {ENETUNREACH, "network unreachable", "check the network or set @"},
    {EHOSTUNREACH, "host unreachable", "check the network or set @"},
    {ETIMEDOUT, "timed out", "the host does not answer: check it, or set @"},
    {kNameErr, "name not found", "check the host name or set @"},
    {EPIPE, "the server closed the connection", nullptr},
    {ECONNRESET, "the server reset the connection", nullptr},
};

const char* var_of(const Port& p) {
    return &p == &com_ports[1] ? "TALVORN_COM2" : "TALVORN_COM1";
}

const NetErr* net_err(int err) {
    for (const NetErr& e : kNetErrs)
        if (e.err == err) return &e;
    return nullptr;
}

int fail_connect(Port& p, int err) {
    const NetErr* e = net_err(err);
    char hint[200] = "";
    if (e && e->hint) {
        const char* at = strchr(e->hint, '@');
        snprintf(hint, sizeof hint, ": %.*s%s%s", static_cast<int>(at - e->hint), e->hint,
                 var_of(p), at + 1);
    }
    snprintf(p.err, sizeof p.err, "%s: %s (host %s, port %s%s)", p.dev,
             e ? e->reason : strerror(err), p.net.addr.host, p.net.addr.port, hint);
    return err == ENOMEM ? kComNoMem : kComNoServer;
}

// Waits for the connect on fd until deadline; a stoppable wait also wakes
// on the port's kick pipe and ends when the port is being stopped.
int wait_connect(int fd, int64_t deadline, Port* stoppable) {
    for (;;) {
        int64_t left = deadline - kit_ms();
        if (left <= 0) return ETIMEDOUT;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stoppable ? stoppable->kick[0] : -1, POLLIN, 0}};
        int n = poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno != EINTR) return errno;
        if (fds[1].revents & POLLIN) {
            std::lock_guard<std::mutex> lk(stoppable->mu);
            if (stoppable->stop) return ECANCELED;
            // Another kick: the thread looks at the port again once connected.
            char sink[64];
            while (read(stoppable->kick[0], sink, sizeof sink) > 0) {
            }
        }
        if (fds[0].revents) {
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) return errno;
            return soerr;
        }
    }
}

void tune(int fd) {
    int one = 1;
    // Keys go out as typed; a vanished server is found by keepalive.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntvlS, sizeof kKeepIntvlS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCnt, sizeof kKeepCnt);
}

// One name lookup, run in a thread of its own: getaddrinfo has no time
// limit of its own that the caller could set, and a resolver that does not
// answer must not hold the screen. The caller waits until its deadline; a
// lookup it gave up on finishes in its thread and frees itself.
struct Lookup {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    int sys_err = 0;
    addrinfo* list = nullptr;
    char host[kNetHostLen] = "";
    char port[kNetServLen] = "";
    ~Lookup() {
        if (list) freeaddrinfo(list);
    }
};

void run_lookup(std::shared_ptr<Lookup> l) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(l->host, l->port, &hints, &list);
    int e = errno;
    std::lock_guard<std::mutex> lk(l->mu);
    l->rc = rc;
    l->sys_err = e;
    l->list = list;
    l->done = true;
    l->cv.notify_all();
}

// The addresses of a's host within ms, or nullptr with *err (kNameErr: the
// name has no address; ETIMEDOUT: no answer in time).
addrinfo* resolve(const NetAddr& a, int ms, int* err) {
    auto l = std::make_shared<Lookup>();
    snprintf(l->host, sizeof l->host, "%s", a.host);
    snprintf(l->port, sizeof l->port, "%s", a.port);
    try {
        std::thread(run_lookup, l).detach();
    } catch (const std::system_error&) {
        *err = EAGAIN;
        return nullptr;
    }
    std::unique_lock<std::mutex> lk(l->mu);
    if (!l->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return l->done; })) {
        *err = ETIMEDOUT;
        return nullptr;  // the thread frees what it finds when it is done
    }
    if (l->rc != 0) {
        *err = l->rc == EAI_MEMORY ? ENOMEM : l->rc == EAI_SYSTEM ? l->sys_err : kNameErr;
        return nullptr;
    }
    addrinfo* list = l->list;
    l->list = nullptr;
    return list;
}

// Tries every address of the host until one connects or the time is up.
// The descriptor, or -1 with *err (kNameErr: the name has no address).
int connect_to(const NetAddr& a, int ms, Port* stoppable, int* err) {
    int64_t deadline = kit_ms() + ms;
    addrinfo* list = resolve(a, ms, err);
    if (!list) return -1;
    *err = ETIMEDOUT;
    int fd = -1;
    for (addrinfo* ai = list; ai && fd < 0 && *err != ECANCELED; ai = ai->ai_next) {
        int s =
            socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            *err = errno;
            continue;
        }
        int rc = connect(s, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
        if (rc == EINPROGRESS) rc = wait_connect(s, deadline, stoppable);
        if (rc == 0) {
            fd = s;
            break;
        }
        *err = rc;
        close(s);
    }
    freeaddrinfo(list);
    if (fd >= 0) tune(fd);
    return fd;
}

int parity_code(tcflag_t c) {
    if (!(c & PARENB)) return 0;
    if (c & CMSPAR) return (c & PARODD) ? 3 : 4;
    return (c & PARODD) ? 1 : 2;
}

bool telnet(const Port& p) {
    return p.net.kind == kNetTelnet;
}

// Drops the n oldest bytes of the wire buffer (they went out).
void wire_drop(TnOut& w, size_t n) {
    memmove(w.buf, w.buf + n, w.n - n);
    w.n -= n;
}

// Moves the pending control byte or a run of the transmit ring into the
// empty wire buffer. Under mu.
void fill_wire(Port& p) {
    TnOut& w = p.net.wire;
    if (p.ctl_out >= 0) {
        uint8_t b = static_cast<uint8_t>(p.ctl_out);
        if ((telnet(p) ? tn_escape(&b, 1, w) : (tn_put(w, &b, 1) ? 1 : 0)) == 1) p.ctl_out = -1;
        return;
    }
    if (!p.tx_on || p.held || p.brk) return;
    uint32_t n = ring_span(p.tx);
    if (n > kSendChunk) n = kSendChunk;
    const uint8_t* src = p.tx.buf + p.tx.head;
    size_t took = telnet(p) ? tn_escape(src, n, w) : (tn_put(w, src, n) ? n : 0);
    ring_drop(p.tx, static_cast<uint32_t>(took));
}

}  // namespace

int net_open(Port& p) {
    int err = 0;
    int fd = connect_to(p.net.addr, kNetConnectMs, nullptr, &err);
    if (fd < 0) return fail_connect(p, err);
    p.fd = fd;
    // Both lines up, as a tty is opened (the port's state is set so next).
    p.mlines = TIOCM_DTR | TIOCM_RTS;
    net_connected(p, fd);
    return kComOk;
}

int net_reconnect(Port& p, int* fd) {
    int err = 0;
    *fd = connect_to(p.net.addr, kReconnectMs, &p, &err);
    return *fd >= 0 ? kComOk : kComNoServer;
}

void net_connected(Port& p, int fd) {
    (void)fd;
    p.net.wire.n = 0;
    tn_reset(p.net.tn);
    tn_want_lines(p.net.tn, p.mlines & TIOCM_DTR, p.mlines & TIOCM_RTS);
    if (telnet(p)) tn_start(p.net.tn, p.net.wire);
}

void net_close(Port& p) {
    if (p.fd >= 0) close(p.fd);
    p.fd = -1;
    p.net.wire.n = 0;
}

void net_put(Port& p, const termios& t, bool force) {
    if (!telnet(p)) return;
    TnState& s = p.net.tn;
    uint32_t baud = static_cast<uint32_t>(p.speed_force ? p.speed_force : dev_bps(cfgetospeed(&t)));
    int size = dev_size_bits(t.c_cflag), parity = parity_code(t.c_cflag);
    int stop = (t.c_cflag & CSTOPB) ? 2 : 1;
    bool same =
        s.baud == baud && s.data_size == size && s.parity == parity + 1 && s.stop_size == stop;
    if (force || !same) tn_want_line(s, baud, size, parity, stop);
    tn_want_flow(s, p.flow == kFlowHw);
    tn_send_wanted(s, p.net.wire);
    io_kick(p);
}

void net_mline(Port& p, int bit, bool on) {
    if (!telnet(p)) return;
    TnState& s = p.net.tn;
    tn_want_lines(s, bit == TIOCM_DTR ? on : s.dtr, bit == TIOCM_RTS ? on : s.rts);
    tn_send_wanted(s, p.net.wire);
    io_kick(p);
}

int net_break(Port& p, bool on) {
    if (telnet(p) && tn_break(p.net.tn, p.net.wire, on)) io_kick(p);
    return kComOk;
}

void net_purge(Port& p, int which) {
    if (telnet(p) && tn_purge(p.net.tn, p.net.wire, which)) io_kick(p);
}

ssize_t net_recv(Port& p, uint8_t* buf, size_t room) {
    if (!telnet(p)) {
        ssize_t n = recv(p.fd, buf, room, 0);
        if (n == 0) errno = EPIPE;
        return n == 0 ? -1 : n;
    }
    uint8_t wire[kSendChunk];
    ssize_t n = recv(p.fd, wire, room < sizeof wire ? room : sizeof wire, 0);
    if (n <= 0) {
        if (n == 0) errno = EPIPE;
        return -1;
    }
    size_t m;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        m = tn_decode(p.net.tn, wire, static_cast<size_t>(n), buf, p.net.wire);
    }
    if (m == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(m);
}

bool net_write(Port& p, int* err) {
    uint8_t out[kNetOutCap];
    size_t n;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        if (p.net.wire.n == 0) fill_wire(p);
        n = p.net.wire.n;
        memcpy(out, p.net.wire.buf, n);
    }
    if (n == 0) return true;
    ssize_t w = send(p.fd, out, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) {
        *err = errno;
        return errno == EAGAIN || errno == EINTR;
    }
    std::lock_guard<std::mutex> lk(p.mu);
    // The buffer was emptied meanwhile only by a new connection.
    if (p.net.wire.n >= static_cast<size_t>(w)) wire_drop(p.net.wire, static_cast<size_t>(w));
    return true;
}

bool net_wants_out(const Port& p) {
    return p.net.wire.n > 0;
}

int net_modem(const Port& p) {
    return telnet(p) ? (p.net.tn.modem & 0xF0) : 0;
}

void net_lost_text(Port& p, int err) {
    const NetErr* e = net_err(err);
    snprintf(p.err, sizeof p.err, "%s: connection lost (%s); connecting again every second", p.dev,
             e ? e->reason : strerror(err));
}
