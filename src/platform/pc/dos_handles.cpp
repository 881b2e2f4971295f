// DOS handle functions of int 21h over real descriptors. Handles 0 to 2 are
// the console and 4 the printer, as DOS set them up; the rest are ours, so
// a stray close never reaches a descriptor another layer owns.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// Serves the DOS calls that create, open, close, read, write and seek by handle number. Each
// handle indexes a fixed table whose entry says whether the console, the printer or a Linux
// descriptor stands behind it. Opens fill a free entry, while reads and writes share one path that
// checks the handle and buffer, branches on the kind and turns errno into a DOS code. The reset
// has to run before the first call, since until then the table has no console or printer entries.
constexpr int kHandles = 20;
constexpr int kFirstFree = 3;
constexpr int kPrinterHandle = 4;
constexpr uint16_t kErrTooMany = 4;
constexpr uint16_t kErrBadHandle = 6;
constexpr uint16_t kErrBadAddress = 9;
constexpr uint16_t kErrBadAccess = 0x0C;

enum class Kind { none, console, printer, file };

struct Handle {
    Kind kind;
    int fd;
    std::string name;
};

// Owned by the DOS handle functions.
Handle g_handles[kHandles];

Handle* lookup(uint16_t h) {
    return h < kHandles && g_handles[h].kind != Kind::none ? &g_handles[h] : nullptr;
}

// The lowest free entry wins. After a reset 4 is taken by the printer, so successive opens get 3,
// 5, 6 and so on. Handles 0 to 2 are never handed out, even once closed.
int free_slot() {
    for (int i = kFirstFree; i < kHandles; ++i) {
        if (g_handles[i].kind == Kind::none) return i;
    }
    return -1;
}

// Opens name with oflags into a new handle; AX = the handle, or the error.
void open_handle(Regs& r, uint16_t& flags, int oflags, mode_t perm) {
    std::string name;
    if (!dos_arg(r.ds, r.dx, &name)) return int_fail(r, flags, 3);
    int slot = free_slot();
    if (slot < 0) return int_fail(r, flags, kErrTooMany);
    Handle& h = g_handles[slot];
    h.name = name;
    if (dos_device(name.c_str()) == DosDevice::printer) {
        h.kind = Kind::printer;
        r.ax = static_cast<uint16_t>(slot);
        return;
    }
    std::string p = dos_path(name.c_str());
    bool nul = dos_device(name.c_str()) == DosDevice::null;
    int fd = dos_open_file(name.c_str(), p.c_str(), oflags, perm, nul);
    if (fd < 0) return int_fail(r, flags, dos_error_code(errno, p));
    // The kind is set only after the open succeeded, so a failed open leaves the entry free.
    h.kind = Kind::file;
    h.fd = fd;
    r.ax = static_cast<uint16_t>(slot);
}

void d_create(Regs& r, uint16_t& flags) {
    open_handle(r, flags, O_RDWR | O_CREAT | O_TRUNC, (r.cx & 0x01) ? 0444 : 0666);
}

void d_open(Regs& r, uint16_t& flags) {
    constexpr int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // The low three bits of AL hold the access mode and the rest is ignored: 42h gives 2, read and
    // write.
    uint8_t a = reg_lo(r.ax) & 7;
    if (a > 2) return int_fail(r, flags, kErrBadAccess);
    open_handle(r, flags, kAccess[a], 0);
}

void d_close(Regs& r, uint16_t& flags) {
    Handle* h = lookup(r.bx);
    if (!h) return int_fail(r, flags, kErrBadHandle);
    if (h->kind == Kind::file) close(h->fd);
    *h = Handle{Kind::none, -1, {}};
}

// Console input is a DOS line: its end reads as CR LF.
ssize_t console_read(char* buf, size_t n) {
    if (n == 0) return 0;
    // One byte more than asked for, because pc_con_read ends the text with a 0. That spare byte
    // also holds the LF when CR LF makes a full 4096-byte line longer.
    std::string line(std::min<size_t>(n, 4096) + 1, '\0');
    int got = pc_con_read(line.data(), static_cast<int>(line.size()));
    // The line grows by one byte only if the caller has room: "dir" and Enter arrive as 4 bytes
    // and leave as 5, but with n = 4 the LF stays alone.
    if (got > 0 && line[got - 1] == '\n' && static_cast<size_t>(got) < n) {
        line[got - 1] = '\r';
        line[got++] = '\n';
    }
    std::memcpy(buf, line.data(), static_cast<size_t>(got));
    return got;
}

ssize_t file_io(bool wr, int fd, char* buf, size_t n) {
    ssize_t k;
    do {
        k = wr ? write(fd, buf, n) : read(fd, buf, n);
    } while (k < 0 && errno == EINTR);
    return k;
}

// A write of 0 bytes cuts the file at the current position, as on DOS.
ssize_t handle_io(bool wr, Handle* h, char* buf, size_t n) {
    switch (h->kind) {
        case Kind::console:
            if (!wr) return console_read(buf, n);
            pc_con_write(buf, n);
            return static_cast<ssize_t>(n);
        case Kind::printer: {
            PrnSink* s = wr ? prn_bios() : nullptr;
            // Reading from the printer gives 0 bytes, which a program takes as end of file.
            return !wr ? 0 : s && prn_write(s, buf, n) ? static_cast<ssize_t>(n) : -1;
        }
        case Kind::file:
            if (wr && n == 0) {
                off_t at = lseek(h->fd, 0, SEEK_CUR);
                return at >= 0 && ftruncate(h->fd, at) == 0 ? 0 : -1;
            }
            return file_io(wr, h->fd, buf, n);
        case Kind::none:
            break;
    }
    errno = EBADF;
    return -1;
}

void transfer(Regs& r, uint16_t& flags, bool wr) {
    Handle* h = lookup(r.bx);
    char* buf = static_cast<char*>(pc_ptr(r.ds, r.dx));
    if (!h) return int_fail(r, flags, kErrBadHandle);
    // A null buffer passes when CX is 0, as a write of no bytes needs only the handle.
    if (!buf && r.cx > 0) return int_fail(r, flags, kErrBadAddress);
    ssize_t k = handle_io(wr, h, buf, r.cx);
    if (k >= 0) {
        r.ax = static_cast<uint16_t>(k);
        return;
    }
    int e = errno;
    if (h->kind == Kind::file) dos_fail(h->name.c_str(), e);
    int_fail(r, flags, dos_error_code(e, ""));
}

void d_read(Regs& r, uint16_t& flags) {
    transfer(r, flags, false);
}

void d_write(Regs& r, uint16_t& flags) {
    transfer(r, flags, true);
}

void d_seek(Regs& r, uint16_t& flags) {
    constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    Handle* h = lookup(r.bx);
    uint8_t how = reg_lo(r.ax);
    if (!h) return int_fail(r, flags, kErrBadHandle);
    if (how > 2) return int_fail(r, flags, 1);
    off_t at = 0;
    if (h->kind == Kind::file) {
        // CX:DX is a signed 32-bit offset: FFFFh:FFF0h is -16, which with AL = 2 lands 16 bytes
        // before the end.
        int32_t off = static_cast<int32_t>(static_cast<uint32_t>(r.cx) << 16 | r.dx);
        at = lseek(h->fd, off, kWhence[how]);
        if (at < 0) return int_fail(r, flags, dos_error_code(errno, ""));
    }
    // The new position goes back split in DX:AX, 12345h as 1 and 2345h; console and printer report
    // 0.
    r.dx = static_cast<uint16_t>(static_cast<uint32_t>(at) >> 16);
    r.ax = static_cast<uint16_t>(at);
}

constexpr FnEntry kHandleFns[] = {
    {0x3C, d_create}, {0x3D, d_open},  {0x3E, d_close},
    {0x3F, d_read},   {0x40, d_write}, {0x42, d_seek},
};

}  // namespace

FnTable dos_handle_fns() {
    return {kHandleFns, std::size(kHandleFns)};
}

void dos_handles_reset() {
    for (int i = 0; i < kHandles; ++i) {
        // Files still open are closed before their entries are overwritten, or the descriptors
        // would leak.
        if (g_handles[i].kind == Kind::file) close(g_handles[i].fd);
        Kind k = i < 3 ? Kind::console : i == kPrinterHandle ? Kind::printer : Kind::none;
        g_handles[i] = Handle{k, -1, {}};
    }
}
