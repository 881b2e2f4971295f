// A write and the sleep after it in one system call, through an io_uring.
//
// A byte written to a pseudo-terminal is passed on by a kernel worker that
// is woken on the writer's CPU. When the writer returns to user space
// first, the worker may preempt it there; the worker then wakes the reader
// on the other side while the writer is still runnable on this CPU, so the
// reader is sent to an idle CPU and waits for it to wake up. Written and
// slept on in one call, the writer is already asleep when the worker runs.
#include <errno.h>
#include <linux/io_uring.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/pc/pc_internal.h"

namespace {

constexpr unsigned kEntries = 32;
constexpr uint64_t kWriteTag = ~0ull;
constexpr uint64_t kRemoveTag = ~0ull - 1;
constexpr int kMaxPolls = 15;

struct Ring {
    int fd = -1;
    bool tried = false;
    void* map = nullptr;
    size_t map_len = 0;
    io_uring_sqe* sqes = nullptr;
    size_t sqes_len = 0;
    unsigned* sq_tail = nullptr;
    unsigned* sq_mask = nullptr;
    unsigned* sq_array = nullptr;
    unsigned* cq_head = nullptr;
    unsigned* cq_tail = nullptr;
    unsigned* cq_mask = nullptr;
    io_uring_cqe* cqes = nullptr;
    uint64_t call = 0;  // in each poll's tag, so that no late answer is taken for a later call's
} g_ring;

int sys_setup(unsigned entries, io_uring_params* p) {
    return static_cast<int>(syscall(__NR_io_uring_setup, entries, p));
}

// Submits what is queued and waits for min_complete completions, at most
// ns nanoseconds (negative: no limit). Like io_uring_enter: once anything
// is taken it answers with the count taken, whether the wait ended by a
// completion, the time limit or a signal.
int submit_and_wait(unsigned submit, unsigned min_complete, int64_t ns) {
    __kernel_timespec ts = {ns / 1000000000, ns % 1000000000};
    io_uring_getevents_arg arg;
    std::memset(&arg, 0, sizeof arg);
    arg.sigmask_sz = _NSIG / 8;
    arg.ts = ns < 0 ? 0 : reinterpret_cast<uintptr_t>(&ts);
    return static_cast<int>(syscall(__NR_io_uring_enter, g_ring.fd, submit, min_complete,
                                    IORING_ENTER_GETEVENTS | IORING_ENTER_EXT_ARG, &arg,
                                    sizeof arg));
}

template <typename T>
T* at(void* base, uint32_t off) {
    return reinterpret_cast<T*>(static_cast<char*>(base) + off);
}

void drop_ring() {
    if (g_ring.sqes) munmap(g_ring.sqes, g_ring.sqes_len);
    if (g_ring.map) munmap(g_ring.map, g_ring.map_len);
    if (g_ring.fd >= 0) close(g_ring.fd);
    Ring r;
    r.tried = true;
    g_ring = r;
}

// The ring is set up at the first use; a kernel without io_uring, one that
// refuses it (a seccomp filter, io_uring_disabled) or lacks what is needed
// here leaves the caller to write and poll itself.
bool ring_ready() {
    if (g_ring.fd >= 0) return true;
    if (g_ring.tried) return false;
    g_ring.tried = true;
    io_uring_params p;
    std::memset(&p, 0, sizeof p);
    // Every entry taken even when one fails early (a descriptor closed
    // under it), so a call is never left half submitted.
    p.flags = IORING_SETUP_SUBMIT_ALL;
    int fd = sys_setup(kEntries, &p);
    if (fd < 0) return false;
    g_ring.fd = fd;
    constexpr unsigned kNeed = IORING_FEAT_SINGLE_MMAP | IORING_FEAT_EXT_ARG | IORING_FEAT_CQE_SKIP;
    if ((p.features & kNeed) != kNeed) {
        drop_ring();
        return false;
    }
    size_t sq_len = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    size_t cq_len = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    g_ring.map_len = sq_len > cq_len ? sq_len : cq_len;
    void* m = mmap(nullptr, g_ring.map_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                   IORING_OFF_SQ_RING);
    if (m == MAP_FAILED) {
        drop_ring();
        return false;
    }
    g_ring.map = m;
    g_ring.sqes_len = p.sq_entries * sizeof(io_uring_sqe);
    void* s = mmap(nullptr, g_ring.sqes_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd,
                   IORING_OFF_SQES);
    if (s == MAP_FAILED) {
        drop_ring();
        return false;
    }
    g_ring.sqes = static_cast<io_uring_sqe*>(s);
    g_ring.sq_tail = at<unsigned>(m, p.sq_off.tail);
    g_ring.sq_mask = at<unsigned>(m, p.sq_off.ring_mask);
    g_ring.sq_array = at<unsigned>(m, p.sq_off.array);
    g_ring.cq_head = at<unsigned>(m, p.cq_off.head);
    g_ring.cq_tail = at<unsigned>(m, p.cq_off.tail);
    g_ring.cq_mask = at<unsigned>(m, p.cq_off.ring_mask);
    g_ring.cqes = at<io_uring_cqe>(m, p.cq_off.cqes);
    return true;
}

int64_t clock_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

io_uring_sqe* next_sqe(unsigned* tail) {
    unsigned i = *tail & *g_ring.sq_mask;
    io_uring_sqe* e = &g_ring.sqes[i];
    std::memset(e, 0, sizeof *e);
    g_ring.sq_array[i] = i;
    ++*tail;
    return e;
}

uint32_t poll_mask(short events) {
    uint32_t m = static_cast<uint16_t>(events);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    m = (m << 16) | (m >> 16);  // the kernel reads the word half-swapped there
#endif
    return m;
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
    unsigned head = *g_ring.cq_head;
    unsigned tail = __atomic_load_n(g_ring.cq_tail, __ATOMIC_ACQUIRE);
    for (; head != tail; ++head) {
        const io_uring_cqe& c = g_ring.cqes[head & *g_ring.cq_mask];
        if (c.user_data == kWriteTag) {
            *wrote = c.res;
        } else if (c.user_data == kRemoveTag) {
            --r.removals;
        } else if (c.user_data >> 8 == g_ring.call &&
                   (c.user_data & 0xFF) < static_cast<uint64_t>(n) && !r.done[c.user_data & 0xFF]) {
            int i = static_cast<int>(c.user_data & 0xFF);
            r.done[i] = true;
            --r.pending;
            if (c.res > 0) {
                fds[i].revents = static_cast<short>(c.res);
                ++r.ready;
            } else if (c.res < 0 && c.res != -ECANCELED) {
                fds[i].revents = POLLNVAL;
                ++r.ready;
            }
        }
    }
    __atomic_store_n(g_ring.cq_head, head, __ATOMIC_RELEASE);
}

// The polls still armed are taken back before the call returns, so that
// none outlives the descriptors it watches.
void take_back(pollfd* fds, int n, Reaped& r, ssize_t* wrote) {
    if (r.pending == 0) return;
    unsigned t = *g_ring.sq_tail;
    for (int i = 0; i < n; ++i) {
        if (r.done[i]) continue;
        io_uring_sqe* e = next_sqe(&t);
        e->opcode = IORING_OP_POLL_REMOVE;
        e->addr = poll_tag(i);
        e->user_data = kRemoveTag;
        ++r.removals;
    }
    __atomic_store_n(g_ring.sq_tail, t, __ATOMIC_RELEASE);
    unsigned submit = static_cast<unsigned>(r.removals);
    while (r.pending > 0 || r.removals > 0) {
        int rc = submit_and_wait(submit, static_cast<unsigned>(r.pending + r.removals), 1000000000);
        if (rc > 0) submit = 0;
        int before = r.pending + r.removals;
        reap(fds, n, r, wrote);
        if (rc < 0 && errno != EINTR && r.pending + r.removals == before) {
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
    unsigned tail = *g_ring.sq_tail;
    io_uring_sqe* wr = next_sqe(&tail);
    wr->opcode = IORING_OP_WRITE;
    wr->fd = wfd;
    wr->addr = reinterpret_cast<uintptr_t>(buf);
    wr->len = static_cast<uint32_t>(len);
    wr->off = ~0ull;  // the file's own position: a device has none
    wr->flags = IOSQE_CQE_SKIP_SUCCESS;
    wr->user_data = kWriteTag;
    for (int i = 0; i < n; ++i) {
        fds[i].revents = 0;
        io_uring_sqe* e = next_sqe(&tail);
        e->opcode = IORING_OP_POLL_ADD;
        e->fd = fds[i].fd;
        e->poll32_events = poll_mask(fds[i].events);
        e->user_data = poll_tag(i);
    }
    r.pending = n;
    __atomic_store_n(g_ring.sq_tail, tail, __ATOMIC_RELEASE);
    int64_t limit = ms < 0 ? -1 : static_cast<int64_t>(ms) * 1000000;
    int64_t end = clock_ns() + limit;
    int rc = submit_and_wait(static_cast<unsigned>(n + 1), 1, limit);
    if (rc != n + 1) {
        // Not taken whole: the ring is given up (closing it ends what it
        // holds). Nothing taken means nothing written: the caller does both.
        if (rc > 0) reap(fds, n, r, wrote);
        drop_ring();
        errno = rc > 0 ? EINTR : ENOSYS;
        return -1;
    }
    reap(fds, n, r, wrote);
    // A failed write completes at once and ends the wait with it: the sleep
    // still owed is slept on the polls alone.
    while (r.ready == 0 && *wrote < 0 && r.pending > 0) {
        int64_t left = ms < 0 ? -1 : end - clock_ns();
        if (ms >= 0 && left <= 0) break;
        if (submit_and_wait(0, 1, left) < 0 && errno != ETIME) break;
        reap(fds, n, r, wrote);
    }
    take_back(fds, n, r, wrote);
    return r.ready;
}
