// A write and the sleep after it in one system call, through an io_uring.
//
// A byte written to a pseudo-terminal is passed on by a kernel worker that
// is woken on the writer's CPU. When the writer returns to user space
// first, the worker may preempt it there; the worker then wakes the reader
// on the other side while the writer is still runnable on this CPU, so the
// reader is sent to an idle CPU and waits for it to wake up. Written and
// slept on in one call, the writer is already asleep when the worker runs.
//
// Built without io_uring (TALVORN_IO_URING off) it always says ENOSYS, as
// where the kernel refuses it: the caller writes and polls itself.
#include <errno.h>
#include <poll.h>

#include "platform/pc/pc_internal.h"

#if TALVORN_IO_URING

#include <liburing.h>
#include <time.h>

#include <cstring>

namespace {

constexpr unsigned kEntries = 32;
constexpr uint64_t kWriteTag = ~0ull;
constexpr uint64_t kRemoveTag = ~0ull - 1;
constexpr int kMaxPolls = 15;

struct Ring {
    io_uring ring;
    bool up = false;
    bool tried = false;
    uint64_t call = 0;  // in each poll's tag, so that no late answer is taken for a later call's
} g_ring;

void drop_ring() {
    if (g_ring.up) io_uring_queue_exit(&g_ring.ring);
    g_ring.up = false;
}

// The ring is set up at the first use; a kernel without io_uring, one that
// refuses it (a seccomp filter, io_uring_disabled) or lacks what is needed
// here leaves the caller to write and poll itself.
bool ring_ready() {
    if (g_ring.up) return true;
    if (g_ring.tried) return false;
    g_ring.tried = true;
    io_uring_params p;
    std::memset(&p, 0, sizeof p);
    // Every entry taken even when one fails early (a descriptor closed
    // under it), so a call is never left half submitted.
    p.flags = IORING_SETUP_SUBMIT_ALL;
    if (io_uring_queue_init_params(kEntries, &g_ring.ring, &p) < 0) return false;
    g_ring.up = true;
    // The wait's time limit must not take an entry of its own (EXT_ARG).
    constexpr unsigned kNeed = IORING_FEAT_EXT_ARG | IORING_FEAT_CQE_SKIP;
    if ((p.features & kNeed) != kNeed) {
        drop_ring();
        return false;
    }
    return true;
}

// Submits what is queued and waits for want completions, at most ns
// nanoseconds (negative: no limit), in one system call. Negative (-errno)
// when the call failed; how much it took is told by the ring, not by this.
int submit_and_wait(unsigned want, int64_t ns) {
    __kernel_timespec ts = {ns / 1000000000, ns % 1000000000};
    io_uring_cqe* c = nullptr;
    return io_uring_submit_and_wait_timeout(&g_ring.ring, &c, want, ns < 0 ? nullptr : &ts,
                                            nullptr);
}

int64_t clock_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

uint64_t poll_tag(int i) {
    return g_ring.call << 8 | static_cast<uint64_t>(i);
}

struct Reaped {
    bool done[kMaxPolls];
    int pending;   // polls armed and not yet completed
    int removals;  // removals asked for and not yet answered
    int ready;     // descriptors with events
};

// Takes every completion there is: a failed write, a poll that fired or was
// removed, a removal's own answer.
void reap(pollfd* fds, int n, Reaped& r, ssize_t* wrote) {
    unsigned head, seen = 0;
    io_uring_cqe* c;
    io_uring_for_each_cqe(&g_ring.ring, head, c) {
        ++seen;
        uint64_t tag = io_uring_cqe_get_data64(c);
        if (tag == kWriteTag) {
            *wrote = c->res;
        } else if (tag == kRemoveTag) {
            --r.removals;
        } else if (tag >> 8 == g_ring.call && (tag & 0xFF) < static_cast<uint64_t>(n) &&
                   !r.done[tag & 0xFF]) {
            int i = static_cast<int>(tag & 0xFF);
            r.done[i] = true;
            --r.pending;
            if (c->res > 0) {
                fds[i].revents = static_cast<short>(c->res);
                ++r.ready;
            } else if (c->res < 0 && c->res != -ECANCELED) {
                fds[i].revents = POLLNVAL;
                ++r.ready;
            }
        }
    }
    io_uring_cq_advance(&g_ring.ring, seen);
}

// The polls still armed are taken back before the call returns, so that
// none outlives the descriptors it watches.
void take_back(pollfd* fds, int n, Reaped& r, ssize_t* wrote) {
    if (r.pending == 0) return;
    for (int i = 0; i < n; ++i) {
        if (r.done[i]) continue;
        io_uring_sqe* e = io_uring_get_sqe(&g_ring.ring);
        io_uring_prep_poll_remove(e, poll_tag(i));
        io_uring_sqe_set_data64(e, kRemoveTag);
        ++r.removals;
    }
    while (r.pending > 0 || r.removals > 0) {
        int before = r.pending + r.removals;
        int rc = submit_and_wait(static_cast<unsigned>(before), 1000000000);
        reap(fds, n, r, wrote);
        if (rc < 0 && rc != -EINTR && r.pending + r.removals == before) {
            // The ring no longer answers: give it up rather than hang.
            drop_ring();
            return;
        }
    }
}

}  // namespace

int uring_write_poll(int wfd, const void* buf, size_t len, ssize_t* wrote, pollfd* fds, int n,
                     int ms) {
    if (n > kMaxPolls || !ring_ready()) {
        errno = ENOSYS;
        return -1;
    }
    *wrote = static_cast<ssize_t>(len);  // unless a completion says otherwise
    Reaped r;
    std::memset(&r, 0, sizeof r);
    ++g_ring.call;
    io_uring_sqe* wr = io_uring_get_sqe(&g_ring.ring);
    io_uring_prep_write(wr, wfd, buf, static_cast<unsigned>(len),
                        ~0ull);  // a device has no position
    wr->flags |= IOSQE_CQE_SKIP_SUCCESS;
    io_uring_sqe_set_data64(wr, kWriteTag);
    for (int i = 0; i < n; ++i) {
        fds[i].revents = 0;
        io_uring_sqe* e = io_uring_get_sqe(&g_ring.ring);
        io_uring_prep_poll_add(e, fds[i].fd, static_cast<uint16_t>(fds[i].events));
        io_uring_sqe_set_data64(e, poll_tag(i));
    }
    r.pending = n;
    int64_t limit = ms < 0 ? -1 : static_cast<int64_t>(ms) * 1000000;
    int64_t end = clock_ns() + limit;
    submit_and_wait(1, limit);
    unsigned taken = static_cast<unsigned>(n + 1) - io_uring_sq_ready(&g_ring.ring);
    if (taken != static_cast<unsigned>(n + 1)) {
        // Not taken whole: the ring is given up (closing it ends what it
        // holds). Nothing taken means nothing written: the caller does both.
        if (taken > 0) reap(fds, n, r, wrote);
        drop_ring();
        errno = taken > 0 ? EINTR : ENOSYS;
        return -1;
    }
    reap(fds, n, r, wrote);
    // A failed write completes at once and ends the wait with it: the sleep
    // still owed is slept on the polls alone.
    while (r.ready == 0 && *wrote < 0 && r.pending > 0) {
        int64_t left = ms < 0 ? -1 : end - clock_ns();
        if (ms >= 0 && left <= 0) break;
        int rc = submit_and_wait(1, left);
        if (rc < 0 && rc != -ETIME) break;
        reap(fds, n, r, wrote);
    }
    take_back(fds, n, r, wrote);
    return r.ready;
}

#else

int uring_write_poll(int, const void*, size_t, ssize_t*, pollfd*, int, int) {
    errno = ENOSYS;
    return -1;
}

#endif
