// The tty's output buffer: a frame is gathered here and written at once.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/host_terminal.h"

namespace {

// How long a tty that accepts nothing holds up a frame.
constexpr int kStallMs = 1000;

bool wait_writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
        r = poll(&p, 1, kStallMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLOUT);
}

}  // namespace

void tty_put(TtyOut& o, const char* s, size_t n) {
    while (n > 0) {
        if (o.len == sizeof o.buf) tty_flush(o);
        size_t k = sizeof o.buf - o.len;
        if (k > n) k = n;
        memcpy(o.buf + o.len, s, k);
        o.len += k;
        s += k;
        n -= k;
    }
}

void tty_puts(TtyOut& o, const char* s) {
    if (s) tty_put(o, s, strlen(s));
}

bool tty_flush(TtyOut& o) {
    size_t off = 0;
    bool ok = !o.failed;
    while (ok && off < o.len) {
        ssize_t n = write(o.fd, o.buf + off, o.len - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            ok = wait_writable(o.fd);
        } else {
            o.failed = true;
            ok = false;
        }
    }
    if (off < o.len) o.lost = true;
    o.len = 0;
    return ok;
}
