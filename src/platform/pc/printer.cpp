// The printer device TALVORN_PRN (a file appended to, a device, or "|command"
// piped to a spooler) and the BIOS printer functions (int 17h).
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr uint8_t kStatusReady = 0x90;          // not busy, selected
constexpr uint8_t kStatusFailed = 0x08 | 0x01;  // I/O error, time-out
constexpr int kBiosPorts = 3;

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

}  // namespace

bool prn_open(PrnSink* s) {
    std::string w = wiring_get("TALVORN_PRN");
    s->failed = false;
    s->pid = -1;
    if (w[0] == '|') {
        s->pid = exec_spawn_writer(w.c_str() + 1, &s->fd);
        if (s->pid >= 0) return true;
        s->fd = -1;
    } else {
        s->fd = open(w.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (s->fd >= 0) return true;
    }
    dos_fail(("PRN (" + w + ")").c_str(), errno);
    s->failed = true;
    return false;
}

bool prn_write(PrnSink* s, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0 && s->fd >= 0) {
        ssize_t k = write(s->fd, c, n);
        if (k < 0 && errno == EINTR) continue;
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

int prn_close(PrnSink* s) {
    bool bad = s->failed;
    if (s->fd >= 0 && close(s->fd) != 0 && errno != EINTR) {
        dos_fail("PRN", errno);
        bad = true;
    }
    s->fd = -1;
    if (s->pid >= 0) {
        int st = exec_reap(s->pid);
        if (st != 0) {
            dos_fail_text(("PRN: the spooler " + wiring_get("TALVORN_PRN").substr(1) +
                           " ended with status " + std::to_string(st))
                              .c_str());
            bad = true;
        }
    }
    s->pid = -1;
    s->failed = false;
    return bad ? -1 : 0;
}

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
