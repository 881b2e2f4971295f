// Queueing bytes to send, taking received bytes, testing the rings.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"
#include "platform/pc/pc.h"

namespace {

// Under p.mu: whether bytes may go straight to the device now (write_through).
bool through_ok(const Port& p) {
    if (p.tx.count != 0 || p.fd < 0 || p.net.kind != kNetNone) return false;
    return p.tx_on && !p.held && !p.brk && p.ctl_out < 0;
}

// With nothing queued ahead and nothing holding the line, bytes go straight
// to the device from the caller's thread: a typed key does not wait for the
// I/O thread's turn. Under p.mu, and the thread drops what it wrote from the
// ring only after its write, so nothing here overtakes a byte of the ring.
// A flow byte of the kit's own waiting, a break, the remote's XOFF or a
// stopped transmitter keep the bytes for the ring; on a tty the driver
// itself holds them while CTS is low. Network ports always go through the
// thread (their bytes are framed there). Returns the count the device took,
// 0 when it took none or may not take any now.
int write_through(Port& p, const uint8_t* b, int n) {
    if (!through_ok(p)) return 0;
    ssize_t w = write(p.fd, b, static_cast<size_t>(n));
    return w > 0 ? static_cast<int>(w) : 0;
}

// Queues up to n bytes under the lock, what the device does not take at
// once into the ring; the count taken, or a negative result when nothing
// can be queued at all.
int queue_bytes(Port& p, const uint8_t* b, int n) {
    int queued = 0;
    bool kick;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        if (p.lost) return kComLost;
        queued = write_through(p, b, n);
        bool was_empty = p.tx.count == 0;
        while (queued < n && ring_put(p.tx, b[queued])) ++queued;
        kick = was_empty && p.tx.count > 0;
    }
    if (kick) io_kick(p);
    return queued;
}

int batch_left(const Port& p) {
    return p.rx_batch_n - p.rx_batch_at;
}

// At most a sixteenth of the ring is taken ahead, so the flow-control marks
// move by no more than that.
int batch_size(const Port& p) {
    int n = static_cast<int>(p.rx.size / 16);
    int cap = kGetcBatch;
    return n < cap ? n : cap;
}

// True while the remote is held back and its release waits on the low mark.
bool release_waits(const Port& p) {
    return (p.flow == kFlowXon && p.xoff_sent) || (p.flow == kFlowHw && p.rts_low);
}

// Under mu, after bytes were taken: a stalled thread may read again, a held
// remote may be released. True when the thread must be woken.
bool after_take(Port& p) {
    bool resume = p.rx_stalled && rx_room(p) >= rx_resume(p.rx);
    if (resume) p.rx_stalled = false;
    return flow_low(p) || resume;
}

// Takes one byte: from the batch taken earlier, else under the lock, with a
// batch more while no release of the remote waits on the low mark (then bytes
// go one at a time, so that the release comes exactly when reading gets
// there). The flow-control release follows at once.
int take_byte(Port& p) {
    if (batch_left(p) > 0) {
        uint8_t next = p.rx_batch[p.rx_batch_at++];
        p.rx_ahead.store(static_cast<uint32_t>(batch_left(p)), std::memory_order_relaxed);
        return next;
    }
    bool kick;
    uint8_t b;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        if (!ring_take(p.rx, &b)) return kComRxEmpty;
        int most = release_waits(p) ? 0 : batch_size(p);
        int n = static_cast<int>(ring_read(p.rx, p.rx_batch, static_cast<uint32_t>(most)));
        p.rx_batch_n = n;
        p.rx_batch_at = 0;
        p.rx_ahead.store(static_cast<uint32_t>(n), std::memory_order_relaxed);
        kick = after_take(p);
    }
    if (kick) io_kick(p);
    return b;
}

// While a release waits on the low mark, a run stops at the byte whose
// taking releases the remote, so the release comes exactly where a byte at
// a time would bring it.
uint32_t run_limit(const Port& p, uint32_t n) {
    if (!release_waits(p)) return n;
    uint32_t lo = p.lo_mark - (p.flow == kFlowXon ? 1 : 0);
    uint32_t to_release = p.rx.count > lo ? p.rx.count - lo : 1;
    return n < to_release ? n : to_release;
}

// Takes up to n bytes: what the batch holds first, then from the ring under
// one lock. Returns the count taken, 0 when there was none.
int take_run(Port& p, uint8_t* buf, int n) {
    int got = batch_left(p) < n ? batch_left(p) : n;
    if (got > 0) {
        std::memcpy(buf, p.rx_batch + p.rx_batch_at, static_cast<size_t>(got));
        p.rx_batch_at += got;
        p.rx_ahead.store(static_cast<uint32_t>(batch_left(p)), std::memory_order_relaxed);
        if (got == n) return got;
    }
    bool kick;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        uint32_t want = run_limit(p, static_cast<uint32_t>(n - got));
        uint32_t k = ring_read(p.rx, buf + got, want);
        if (k == 0) return got;
        got += static_cast<int>(k);
        kick = after_take(p);
    }
    if (kick) io_kick(p);
    return got;
}

int rx_count(Port& p) {
    std::lock_guard<std::mutex> lk(p.mu);
    return static_cast<int>(rx_held(p));
}

// Every queued byte handed to the device and the driver's queue empty too,
// so that closing after this loses nothing. A lost device holds nothing.
int tx_empty(Port& p) {
    std::lock_guard<std::mutex> lk(p.mu);
    if (p.tx.count > 0 || p.ctl_out >= 0 || net_wants_out(p)) return 0;
    int queued = 0;
    if (p.fd >= 0 && ioctl(p.fd, TIOCOUTQ, &queued) != 0) queued = 0;
    return queued == 0;
}

int modem_bits(Port& p) {
    std::lock_guard<std::mutex> lk(p.mu);
    int m = 0;
    if (p.net.kind != kNetNone) return net_modem(p);
    if (p.fd < 0 || ioctl(p.fd, TIOCMGET, &m) != 0) return 0;
    return ((m & TIOCM_CTS) ? 0x10 : 0) | ((m & TIOCM_DSR) ? 0x20 : 0) |
           ((m & TIOCM_RI) ? 0x40 : 0) | ((m & TIOCM_CD) ? 0x80 : 0);
}

}  // namespace

int com_putc(int port, int byte) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (byte < 0 || byte > 255) return kComBadArg;
    uint8_t b = static_cast<uint8_t>(byte);
    int n = queue_bytes(*p, &b, 1);
    if (n < 0) return n;
    return n == 1 ? kComOk : kComTxFull;
}

int com_puts(int port, const char* text, int term) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (!text) return kComBadArg;
    int len = 0;
    while (text[len]) ++len;
    int n = queue_bytes(*p, reinterpret_cast<const uint8_t*>(text), len);
    if (n < 0) return n;
    if (n < len || term < 0 || term > 255) return n;
    uint8_t t = static_cast<uint8_t>(term);
    return n + (queue_bytes(*p, &t, 1) == 1 ? 1 : 0);
}

int com_write(int port, const void* buf, int count) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (!buf || count < 0) return kComBadArg;
    return queue_bytes(*p, static_cast<const uint8_t*>(buf), count);
}

int com_write_wait(int port, const void* buf, int count, int ms) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (!buf || count < 0) return kComBadArg;
    const uint8_t* b = static_cast<const uint8_t*>(buf);
    int fd;
    uint32_t gen = 0;
    {
        std::lock_guard<std::mutex> lk(p->mu);
        fd = !p->lost && through_ok(*p) ? fd_lend(*p, &gen) : -1;
    }
    if (fd < 0) {
        int n = queue_bytes(*p, b, count);
        pc_wait(ms);
        return n;
    }
    // Outside the lock: only this thread queues bytes, so none can get
    // ahead of these meanwhile; the number is lent, so a loss meanwhile
    // leaves it the lost device's and the write fails.
    ssize_t w = pc_write_wait(fd, b, static_cast<size_t>(count), ms);
    bool same;
    {
        std::lock_guard<std::mutex> lk(p->mu);
        same = fd_return(*p, gen);
    }
    int done = w > 0 ? static_cast<int>(w) : 0;
    if (done == count) return count;
    // The rest never goes to a device that came back meanwhile.
    int n = same ? queue_bytes(*p, b + done, count - done) : kComLost;
    if (n < 0) return done > 0 ? done : n;
    return done + n;
}

int com_getc(int port) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    int b = take_byte(*p);
    if (b != kComRxEmpty) return b;
    // Empty: clear the wake-up first, then look once more, so a byte that
    // arrived in between is either seen now or wakes the next wait.
    wake_drain();
    return take_byte(*p);
}

int com_read(int port, uint8_t* buf, int n) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    if (!buf || n <= 0) return kComBadArg;
    int got = take_run(*p, buf, n);
    if (got > 0) return got;
    wake_drain();
    got = take_run(*p, buf, n);
    return got > 0 ? got : kComRxEmpty;
}

int com_unread(int port, const uint8_t* buf, int n) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    int left = batch_left(*p);
    if (!buf || n < 0 || n > kComUnreadMax || n > kRxBatchCap - left) return kComBadArg;
    if (n == 0) return kComOk;
    std::memmove(p->rx_batch + n, p->rx_batch + p->rx_batch_at, static_cast<size_t>(left));
    std::memcpy(p->rx_batch, buf, static_cast<size_t>(n));
    p->rx_batch_n = n + left;
    p->rx_batch_at = 0;
    p->rx_ahead.store(static_cast<uint32_t>(p->rx_batch_n), std::memory_order_relaxed);
    // A wait that comes before the next take must not sleep over them.
    wake_post();
    return kComOk;
}

int com_status(int port, int cond) {
    int rc;
    Port* p = port_of(port, true, &rc);
    if (!p) return rc;
    switch (cond) {
        case 1:
            return rx_count(*p);
        case 2:
            if (rx_count(*p) > 0) return 0;
            wake_drain();
            return rx_count(*p) == 0;
        case 3: {
            std::lock_guard<std::mutex> lk(p->mu);
            return rx_room(*p) == 0;
        }
        case 4: {
            std::lock_guard<std::mutex> lk(p->mu);
            return static_cast<int>(p->tx.count);
        }
        case 5:
            return tx_empty(*p);
        case 6: {
            std::lock_guard<std::mutex> lk(p->mu);
            return ring_room(p->tx) == 0;
        }
        case 7:
            return modem_bits(*p);
        default:
            return kComBadArg;
    }
}
