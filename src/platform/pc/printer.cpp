// The printer device TALVORN_PRN (a file appended to, a device, or "|command"
// piped to a spooler) and the BIOS printer functions (int 17h).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr uint8_t kStatusReady = 0x90;          // not busy, selected
constexpr uint8_t kStatusFailed = 0x08 | 0x01;  // I/O error, time-out
constexpr int kBiosPorts = 3;
constexpr int kMaxSpoolers = 16;
constexpr size_t kCmdShown = 80;
// Without pidfds the end of the program looks this often whether they ended.
constexpr int kEndLookMs = 50;
constexpr int kMaxHolding = 4;

// Owned by the printer: spoolers whose stream is closed but which still run
// (a slow lpr, a job that sleeps), reaped when they end; and the failure of
// one found to have ended badly after its close, told at the next close.
struct Spooler {
    pid_t pid;
    char cmd[kCmdShown + 1];
};
struct Spoolers {
    Spooler s[kMaxSpoolers];
    int n;
    bool late;
    char late_text[kCmdShown + 64];
} g_spool = {};

// Owned by the printer: the device behind int 17h and DOS handle 4.
struct BiosPrinter {
    PrnSink sink;
    uint8_t status;
} g_prn = {PrnSink{}, kStatusReady};

bool open_bios() {
    if (g_prn.sink.fd >= 0) return true;
    g_prn.sink.failed = false;
    return prn_open(&g_prn.sink);
}

void p_print(Regs& r, uint16_t&) {
    uint8_t c = reg_lo(r.ax);
    bool ok = open_bios() && prn_write(&g_prn.sink, &c, 1);
    g_prn.status = ok ? kStatusReady : kStatusFailed;
    reg_sethi(r.ax, g_prn.status);
}

// Initialising starts afresh after a failure: the device is opened again.
void p_init(Regs& r, uint16_t&) {
    if (g_prn.sink.failed) prn_bios_close();
    g_prn.status = open_bios() ? kStatusReady : kStatusFailed;
    reg_sethi(r.ax, g_prn.status);
}

void p_status(Regs& r, uint16_t&) {
    reg_sethi(r.ax, g_prn.status);
}

constexpr FnEntry kPrinterFns[] = {
    {0x00, p_print},
    {0x01, p_init},
    {0x02, p_status},
};

// Owned by the printer: the open nowait sinks that hold bytes, and the
// closed ones whose devices still have bytes to take (tails), written by the
// sleeps until they are empty.
struct Holding {
    PrnSink* live[kMaxHolding];
    int nlive;
    PrnSink tail[kMaxHolding];
} g_hold = {};

void watch(PrnSink* s) {
    for (int i = 0; i < g_hold.nlive; ++i)
        if (g_hold.live[i] == s) return;
    if (g_hold.nlive < kMaxHolding) g_hold.live[g_hold.nlive++] = s;
}

void unwatch(PrnSink* s) {
    PrnSink** end = std::remove(g_hold.live, g_hold.live + g_hold.nlive, s);
    g_hold.nlive = static_cast<int>(end - g_hold.live);
}

// What the device takes of n bytes now: the count, or -1 when the write
// failed (the sink is failed then and holds nothing).
ssize_t write_some(PrnSink* s, const char* c, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t k = write(s->fd, c + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno == EAGAIN) break;
        if (k <= 0) {
            dos_fail("PRN", k < 0 ? errno : EIO);
            s->failed = true;
            s->held.clear();
            unwatch(s);
            return -1;
        }
        done += static_cast<size_t>(k);
    }
    return static_cast<ssize_t>(done);
}

// The held bytes, as many as the device takes now; false when it failed.
bool pump(PrnSink* s) {
    if (s->held.empty()) return true;
    ssize_t k = write_some(s, s->held.data(), s->held.size());
    if (k < 0) return false;
    s->held.erase(0, static_cast<size_t>(k));
    if (!s->held.empty()) return true;
    s->lost = false;
    unwatch(s);
    return true;
}

bool hold_write(PrnSink* s, const char* c, size_t n) {
    if (s->fd < 0 || !pump(s)) return false;
    if (s->held.empty()) {
        ssize_t k = write_some(s, c, n);
        if (k < 0) return false;
        c += k;
        n -= static_cast<size_t>(k);
    }
    size_t room = kPrnHold - s->held.size();
    if (n > room) s->lost = true;
    s->held.append(c, std::min(n, room));
    if (!s->held.empty()) watch(s);
    return true;
}

}  // namespace

bool prn_open(PrnSink* s) {
    std::string w = wiring_get("TALVORN_PRN");
    prn_reap();
    s->failed = false;
    s->lost = false;
    s->held.clear();
    s->pid = -1;
    if (w[0] == '|') {
        s->pid = exec_spawn_writer(w.c_str() + 1, &s->fd);
        if (s->pid >= 0) return true;
        s->fd = -1;
    } else {
        // A device that does not take bytes must not hold the program up
        // inside a write: writes meet EAGAIN and decide themselves.
        s->fd = dos_open_fd(w.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0666);
        if (s->fd >= 0) return true;
    }
    struct stat st;
    if (errno == ENXIO && stat(w.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        dos_fail_text(
            ("PRN (" + w + "): no program is reading this FIFO (start its reader first)").c_str());
        s->failed = true;
        return false;
    }
    dos_fail(("PRN (" + w + ")").c_str(), errno);
    s->failed = true;
    return false;
}

bool prn_write(PrnSink* s, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    if (s->nowait) return hold_write(s, c, n);
    while (n > 0 && s->fd >= 0) {
        ssize_t k = write(s->fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        // A spooler that does not read keeps the pipe full; only a
        // Ctrl-Break gives up on it, so that a signal still ends the program.
        if (k < 0 && errno == EAGAIN) {
            if (wait_fd(s->fd, POLLOUT)) continue;
            dos_fail_text("PRN: the spooler does not read; the rest of the job is lost");
            s->failed = true;
            return false;
        }
        if (k <= 0) {
            dos_fail("PRN", k < 0 ? errno : EIO);
            s->failed = true;
            return false;
        }
        c += k;
        n -= static_cast<size_t>(k);
    }
    return s->fd >= 0;
}

namespace {

void spooler_failed(const char* cmd, int st, char* out, size_t n) {
    std::snprintf(out, n, "PRN: the spooler %s ended with status %d", cmd, st);
}

// The child's status when it has ended, -2 while it runs.
int reap_now(pid_t pid) {
    int st = 0;
    pid_t r;
    while ((r = waitpid(pid, &st, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (r == 0) return -2;
    if (r < 0) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
}

// With the table full the oldest is forgotten: it stays a zombie until we end.
void keep_spooler(pid_t pid, const std::string& cmd) {
    if (g_spool.n == kMaxSpoolers) {
        std::copy(g_spool.s + 1, g_spool.s + kMaxSpoolers, g_spool.s);
        --g_spool.n;
    }
    Spooler& e = g_spool.s[g_spool.n++];
    e.pid = pid;
    std::snprintf(e.cmd, sizeof e.cmd, "%s", cmd.c_str());
}

void drop_spooler(int i) {
    std::copy(g_spool.s + i + 1, g_spool.s + g_spool.n, g_spool.s + i);
    --g_spool.n;
}

int pidfd_of(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Sleeps until the first spooler ends, a Ctrl-Break signal comes or ms pass.
void sleep_on_spooler(int ms) {
    int pfd = pidfd_of(g_spool.s[0].pid);
    pollfd fds[2] = {{pfd, POLLIN, 0}, {sig_fd(), POLLIN, 0}};
    if (pfd < 0) ms = std::min(ms, kEndLookMs);
    poll(pfd < 0 ? fds + 1 : fds, pfd < 0 ? 1 : 2, ms);
    if (pfd >= 0) close(pfd);
}

}  // namespace

namespace {

// A free tail for s's descriptor and held bytes, or nullptr.
PrnSink* tail_for(PrnSink* s) {
    if (!s->nowait || s->failed || s->held.empty() || s->fd < 0) return nullptr;
    for (PrnSink& t : g_hold.tail)
        if (t.fd < 0) return &t;
    return nullptr;
}

int close_now(PrnSink* s);
void finish_tails(int64_t end);

// A tail that is empty or failed is closed; a failure is told at the next
// close, as a spooler's late one is.
void end_tail(PrnSink* t) {
    if (close_now(t) != 0 && !g_spool.late) {
        g_spool.late = true;
        std::snprintf(g_spool.late_text, sizeof g_spool.late_text, "%s", dos_errtext());
    }
}

}  // namespace

int prn_close(PrnSink* s) {
    unwatch(s);
    if (PrnSink* t = tail_for(s)) {
        *t = std::move(*s);
        s->held.clear();
        s->fd = -1;
        s->pid = -1;
        s->failed = s->lost = false;
        prn_reap();
        if (g_spool.late) {
            g_spool.late = false;
            dos_fail_text(g_spool.late_text);
            return -1;
        }
        return 0;
    }
    return close_now(s);
}

int prn_poll_fds(pollfd* fds, int max) {
    int n = 0;
    for (int i = 0; i < g_hold.nlive && n < max; ++i) fds[n++] = {g_hold.live[i]->fd, POLLOUT, 0};
    for (PrnSink& t : g_hold.tail)
        if (t.fd >= 0 && n < max) fds[n++] = {t.fd, POLLOUT, 0};
    return n;
}

void prn_pump() {
    for (int i = g_hold.nlive - 1; i >= 0; --i) pump(g_hold.live[i]);
    for (PrnSink& t : g_hold.tail) {
        if (t.fd < 0) continue;
        if (!pump(&t) || t.held.empty()) end_tail(&t);
    }
}

namespace {

int close_now(PrnSink* s) {
    s->held.clear();
    bool bad = s->failed;
    if (s->fd >= 0 && close(s->fd) != 0 && errno != EINTR) {
        dos_fail("PRN", errno);
        bad = true;
    }
    s->fd = -1;
    prn_reap();
    if (s->pid >= 0) {
        std::string cmd = wiring_get("TALVORN_PRN").substr(1);
        int st = reap_now(s->pid);
        if (st == -2) {
            keep_spooler(s->pid, cmd);
        } else if (st != 0) {
            char text[sizeof g_spool.late_text];
            spooler_failed(cmd.c_str(), st, text, sizeof text);
            dos_fail_text(text);
            bad = true;
        }
    }
    if (g_spool.late) {
        g_spool.late = false;
        dos_fail_text(g_spool.late_text);
        bad = true;
    }
    s->pid = -1;
    s->failed = s->lost = false;
    return bad ? -1 : 0;
}

}  // namespace

void prn_reap() {
    for (int i = g_spool.n - 1; i >= 0; --i) {
        int st = reap_now(g_spool.s[i].pid);
        if (st == -2) continue;
        if (st != 0) {
            spooler_failed(g_spool.s[i].cmd, st, g_spool.late_text, sizeof g_spool.late_text);
            g_spool.late = true;
        }
        drop_spooler(i);
    }
}

int prn_spoolers() {
    return g_spool.n;
}

void prn_finish(int ms) {
    int64_t end = pc_ms() + ms;
    finish_tails(end);
    prn_reap();
    while (g_spool.n > 0 && !sig_broke() && !sig_drain()) {
        int64_t left = end - pc_ms();
        if (left <= 0) break;
        sleep_on_spooler(static_cast<int>(left));
        prn_reap();
    }
    g_spool.n = 0;
}

namespace {

// At the end the devices get until end to take what is held for them, less
// after a Ctrl-Break; what is left then is lost.
void finish_tails(int64_t end) {
    for (;;) {
        prn_pump();
        pollfd fds[2 * kMaxHolding + 1];
        int n = prn_poll_fds(fds, 2 * kMaxHolding);
        int64_t left = end - pc_ms();
        if (n == 0 || left <= 0 || sig_broke() || sig_drain()) break;
        fds[n++] = {sig_fd(), POLLIN, 0};
        if (poll(fds, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
    for (PrnSink& t : g_hold.tail) {
        if (t.fd < 0) continue;
        t.held.clear();
        t.failed = true;
        close_now(&t);
    }
}

}  // namespace

PrnSink* prn_bios() {
    return open_bios() ? &g_prn.sink : nullptr;
}

void prn_bios_close() {
    prn_close(&g_prn.sink);
    g_prn.status = kStatusReady;
}

// Every BIOS port is the one printer device; there is no other.
void bios_printer(Regs& r, uint16_t& flags) {
    if (r.dx >= kBiosPorts && reg_hi(r.ax) <= 0x02) {
        reg_sethi(r.ax, kStatusFailed);
        return;
    }
    int_dispatch(kPrinterFns, r, flags);
}
