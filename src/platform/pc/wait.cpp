// Sleeping waits and the cheap periodic step: host input, signals, frame flushes.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr int kMaxWakeFds = 8;
constexpr int kMaxPrnFds = 8;             // the printer's open sinks and tails
constexpr int64_t kLookNs = 1000000;      // host input is looked at once a millisecond
constexpr int64_t kFrameNs = 20000000;    // and the screen drawn at most every 20 ms
constexpr int64_t kKeyFrameNs = 1000000;  // what keys changed, this soon after the first
constexpr int kQuietMs = 2;               // and a frame owed, once nothing came for this long
constexpr short kReadable = POLLIN | POLLHUP | POLLERR;

// Owned by the waits: the wake descriptors and the pacing of pc_service.
struct WaitState {
    struct Wake {
        int fd;
        void (*take)();  // the owner's own read of it, or none
    } wake[kMaxWakeFds];
    int nwake;
    int64_t last_look_ns;
    int64_t last_present_ns;
    uint32_t presented;        // Video::changes at the last present
    uint32_t keys_at_present;  // kbd_taken() then
    int64_t key_ns;            // when a frame was first owed to keys taken since
    uint32_t calls;            // pc_service calls, for its pacing
    // A write that the next sleep makes (pc_write_wait): the descriptor, the
    // bytes, and what came of it (the count, or -errno).
    int write_fd;
    const void* write_buf;
    size_t write_len;
    ssize_t written;
} g_wait = {{}, 0, 0, 0, 0, 0, 0, 0, -1, nullptr, 0, 0};

int64_t now_ns() {
    return clock_ns();
}

// poll() for ms; in virtual time a look, and when nothing is there the
// clock moved to the end of the sleep instead of sleeping.
int sleep_poll(pollfd* fds, int n, int ms) {
    if (!clock_virtual() || ms <= 0) return poll(fds, static_cast<nfds_t>(n), ms);
    int rc = poll(fds, static_cast<nfds_t>(n), 0);
    if (rc == 0) clock_advance(int64_t{ms} * 1000000);
    return rc;
}

// Whole milliseconds for a poll, rounded up so that none is cut short.
int ms_up(int64_t ns) {
    return static_cast<int>((std::max<int64_t>(0, ns) + 999999) / 1000000);
}

Host* live_host() {
    return pc_running() ? pc_host() : nullptr;
}

// A sleep flushes the screen first, but while only received text changed it,
// not more often than a frame each 20 ms: a receive path that empties the
// line faster than it fills would otherwise draw a frame at every short
// sleep of a stream of traffic. The frame owed is drawn when it is due,
// within the sleep. What follows a key is drawn a millisecond later: a
// typed byte just handed to the line is on its way through the kernel, on
// this CPU, and a frame drawn first would hold it back.
// now is the clock as the caller read it (now_ns).
int frame_owed_ms(int64_t now) {
    if (pc_vid().changes == g_wait.presented) return -1;
    int64_t left;
    if (kbd_taken() != g_wait.keys_at_present) {
        if (g_wait.key_ns == 0) g_wait.key_ns = now;
        left = kKeyFrameNs - (now - g_wait.key_ns);
    } else {
        left = kFrameNs - (now - g_wait.last_present_ns);
    }
    return ms_up(left);
}

void present_if_changed(int ms) {
    int owed = frame_owed_ms(now_ns());
    if (owed == 0 || (owed > 0 && ms == 0)) pc_flush();
}

void fire_deadline(Host* h) {
    if (!h) return;
    int64_t due = h->input_deadline_ms();
    if (due >= 0 && pc_ms() >= due) h->input_timeout();
}

int poll_timeout(Host* h, int ms) {
    int64_t due = h ? h->input_deadline_ms() : -1;
    if (due < 0) return ms;
    int left = static_cast<int>(std::max<int64_t>(0, due - pc_ms()));
    return ms < 0 ? left : std::min(ms, left);
}

// A wake descriptor stays readable until its owner reads it, which it may not
// do while a modal window keeps it from its work; drained here, every later
// wait would otherwise return at once and spin.
// An owner that keeps its own note of what is posted reads it itself, so
// that its next drain knows it is empty and makes no second read.
void drain(const WaitState::Wake& w) {
    if (w.take) {
        w.take();
        return;
    }
    char buf[64];
    if (read(w.fd, buf, sizeof buf) < 0) {
        // Non-blocking and already empty: nothing to drain.
    }
}

// The first poll of a sleep that owes a write: the write, then the poll.
// Both in one io_uring call (asleep before the kernel hands the byte on)
// measured no quicker from a key to the far side of a pseudo-terminal.
int write_then_poll(pollfd* fds, int n, int ms) {
    int fd = g_wait.write_fd;
    g_wait.write_fd = -1;
    ssize_t w = write(fd, g_wait.write_buf, g_wait.write_len);
    g_wait.written = w < 0 ? -errno : w;
    return sleep_poll(fds, n, ms);
}

// poll() until something is readable or ms ran out; a signal only shortens
// it, and a frame that falls due meanwhile is drawn. The end is kept to the
// nanosecond and what is left rounded up: counted in whole milliseconds of
// the clock, a frame drawn across a millisecond's edge would cut the rest of
// a short sleep to nothing.
// A frame owed is drawn as well once nothing has come for kQuietMs: the
// pace keeps a stream from drawing at every short sleep, and a stream's
// pieces come far closer together than that, but the end of a burst would
// otherwise wait for the rest of the pace to be seen.
int poll_for(pollfd* fds, int n, int ms) {
    int64_t now = now_ns();
    int64_t end = ms < 0 ? -1 : now + static_cast<int64_t>(ms) * 1000000;
    for (;; now = now_ns()) {
        int left = end < 0 ? -1 : ms_up(end - now);
        int frame = live_host() && left != 0 ? frame_owed_ms(now) : -1;
        if (frame > kQuietMs) frame = kQuietMs;
        bool for_frame = frame >= 0 && (left < 0 || frame < left);
        int wait = for_frame ? frame : left;
        int rc = g_wait.write_fd >= 0 ? write_then_poll(fds, n, wait) : sleep_poll(fds, n, wait);
        if (rc == 0 && for_frame) {
            pc_flush();
            continue;
        }
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

// One poll of sleep_once; *prn_only tells that only a printer ended it.
int sleep_step(int ms, bool with_wake, int extra, short events, bool* extra_ready, bool* prn_only) {
    Host* h = live_host();
    // A frame owed is drawn before the sleep, but after a write the sleep
    // makes (poll_for draws it then).
    if (g_wait.write_fd < 0) present_if_changed(ms);
    pollfd fds[4 + kMaxPrnFds + kMaxWakeFds];
    int n = 0;
    int hfd = h ? h->input_fd() : -1, efd = h ? h->event_fd() : -1;
    if (hfd >= 0) fds[n++] = {hfd, POLLIN, 0};
    if (efd >= 0) fds[n++] = {efd, POLLIN, 0};
    if (sig_fd() >= 0) fds[n++] = {sig_fd(), POLLIN, 0};
    if (extra >= 0) fds[n++] = {extra, events, 0};
    // A printer that takes bytes again ends the sleep to be given them; it
    // is not news for the caller.
    int prn_from = n;
    n += prn_poll_fds(fds + n, kMaxPrnFds);
    int prn_to = n;
    for (int i = 0; with_wake && i < g_wait.nwake; ++i) fds[n++] = {g_wait.wake[i].fd, POLLIN, 0};
    int keys = kbd_count();
    int rc = poll_for(fds, n, poll_timeout(h, ms));
    if (prn_to > prn_from) prn_pump();
    bool any = false, host = false;
    for (int i = 0; rc > 0 && i < n; ++i) {
        if (i >= prn_from && i < prn_to) continue;
        if (!(fds[i].revents & (kReadable | POLLOUT))) continue;
        any = true;
        if (fds[i].fd == hfd || fds[i].fd == efd) host = true;
        if (fds[i].fd == extra && extra_ready) *extra_ready = true;
        int w = i - (n - (with_wake ? g_wait.nwake : 0));
        if (w >= 0) drain(g_wait.wake[w]);
    }
    if (host) h->read_input();
    sig_drain();
    fire_deadline(h);
    prn_reap();
    if (hfd >= 0 || efd >= 0) g_wait.last_look_ns = now_ns();
    *prn_only = rc > 0 && !any;
    return any || kbd_count() != keys ? 1 : 0;
}

// One sleep on host input, the host's events, the signal pipe, extra
// (optional, for events) and, when with_wake is set, the wake descriptors.
// Returns 1 when anything arrived; *extra_ready tells whether extra was
// among it. A printer given bytes on the way does not end it.
int sleep_once(int ms, bool with_wake, int extra, short events, bool* extra_ready) {
    int64_t end = ms < 0 ? -1 : now_ns() + static_cast<int64_t>(ms) * 1000000;
    for (;;) {
        bool prn_only = false;
        int got = sleep_step(ms, with_wake, extra, events, extra_ready, &prn_only);
        if (got || !prn_only) return got;
        if (end >= 0 && (ms = ms_up(end - now_ns())) == 0) return 0;
    }
}

}  // namespace

void wait_reset() {
    g_wait.last_look_ns = 0;
    g_wait.last_present_ns = 0;
    g_wait.key_ns = 0;
    g_wait.presented = pc_vid().changes - 1;
}

int pc_wait(int ms) {
    return sleep_once(ms, true, -1, 0, nullptr);
}

ssize_t pc_write_wait(int fd, const void* buf, size_t n, int ms) {
    g_wait.write_fd = fd;
    g_wait.write_buf = buf;
    g_wait.write_len = n;
    g_wait.written = 0;
    sleep_once(ms, true, -1, 0, nullptr);  // its first poll makes the write
    if (ms == 0) present_if_changed(0);    // poll_for draws no frame in a mere look
    if (g_wait.written >= 0) return g_wait.written;
    errno = static_cast<int>(-g_wait.written);
    return -1;
}

bool pc_wait_io(int fd, int ms) {
    bool ready = false;
    sleep_once(ms, true, fd, POLLIN, &ready);
    return ready;
}

int wait_keys(int ms) {
    int keys = kbd_count();
    sleep_once(ms, false, -1, 0, nullptr);
    return kbd_count() != keys ? 1 : 0;
}

bool wait_fd(int fd, short events) {
    bool had = kbd_break();
    for (;;) {
        bool ready = false;
        int keys = kbd_count();
        sleep_once(-1, false, fd, events, &ready);
        if (ready) return true;
        // Only a Ctrl-Break that comes meanwhile ends the wait; other keys
        // stay for later readers. One owed to a full buffer is not among them.
        for (int i = keys; i < kbd_count(); ++i) {
            if (kbd_at(i) == 0) return false;
        }
        if (!had && kbd_break()) return false;
    }
}

void pc_sleep_ms(int ms) {
    int64_t end = pc_ms() + ms;
    for (int64_t left = ms; left > 0; left = end - pc_ms()) wait_keys(static_cast<int>(left));
}

void pc_add_wake_fd(int fd, void (*take)()) {
    if (fd < 0 || g_wait.nwake == kMaxWakeFds) return;
    for (int i = 0; i < g_wait.nwake; ++i) {
        if (g_wait.wake[i].fd == fd) return;
    }
    g_wait.wake[g_wait.nwake++] = {fd, take};
}

void pc_del_wake_fd(int fd) {
    auto* end = std::remove_if(g_wait.wake, g_wait.wake + g_wait.nwake,
                               [fd](const WaitState::Wake& w) { return w.fd == fd; });
    g_wait.nwake = static_cast<int>(end - g_wait.wake);
}

// Called in tight key-test loops, so it costs one clock read when nothing is due.
void pc_service() {
    Host* h = live_host();
    if (!h) return;
    sig_drain();
    // Every key test calls this, so under a flood once per received byte:
    // the clock, and what it paces, is read on every eighth call only.
    if (++g_wait.calls & 7) return;
    int64_t now = now_ns();
    int fd = h->input_fd(), efd = h->event_fd();
    if ((fd >= 0 || efd >= 0) && now - g_wait.last_look_ns >= kLookNs) {
        g_wait.last_look_ns = now;
        pollfd p[2] = {{fd, POLLIN, 0}, {efd, POLLIN, 0}};  // poll skips a negative fd
        if (poll(p, 2, 0) > 0 && ((p[0].revents | p[1].revents) & kReadable)) h->read_input();
    }
    fire_deadline(h);
    if (frame_owed_ms(now) == 0) pc_flush();
}

void pc_flush() {
    Host* h = live_host();
    if (!h) return;
    h->present(pc_vid());
    g_wait.presented = pc_vid().changes;
    g_wait.keys_at_present = kbd_taken();
    g_wait.key_ns = 0;
    g_wait.last_present_ns = now_ns();
}
