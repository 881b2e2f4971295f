// DOS console functions of int 21h: character output, input without echo
// from the keyboard buffer, and the input status.
#include <iterator>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// A '$'-ended string longer than a segment cannot be.
constexpr size_t kDollarMax = 65535;

// Owned by the DOS console: the scan code still to be read after a key
// whose character byte was 0.
int g_pending_scan = -1;

void out_char(uint8_t c) {
    pc_con_write(reinterpret_cast<const char*>(&c), 1);
}

uint8_t take_char(uint16_t w) {
    uint8_t c = static_cast<uint8_t>(w & 0xFF);
    if (c == 0) g_pending_scan = w >> 8;
    return c;
}

uint8_t next_char() {
    if (g_pending_scan >= 0) {
        uint8_t s = static_cast<uint8_t>(g_pending_scan);
        g_pending_scan = -1;
        return s;
    }
    return take_char(kbd_wait_key());
}

void d_putc(Regs& r, uint16_t&) {
    out_char(reg_lo(r.dx));
    reg_setlo(r.ax, reg_lo(r.dx));
}

// DL = FFh reads without waiting (ZF set when nothing waits); else DL is written.
void d_direct(Regs& r, uint16_t& flags) {
    if (reg_lo(r.dx) != 0xFF) {
        d_putc(r, flags);
        return;
    }
    uint16_t w;
    if (g_pending_scan < 0 && !kbd_peek(&w)) {
        reg_setlo(r.ax, 0);
        flags |= kFlagZero;
        return;
    }
    reg_setlo(r.ax, next_char());
}

void d_getc(Regs& r, uint16_t&) {
    reg_setlo(r.ax, next_char());
}

void d_puts(Regs& r, uint16_t&) {
    const char* s = static_cast<const char*>(pc_ptr(r.ds, r.dx));
    if (!s) return;
    size_t n = 0;
    while (n < kDollarMax && s[n] != '$') ++n;
    pc_con_write(s, n);
    reg_setlo(r.ax, '$');
}

void d_status(Regs& r, uint16_t&) {
    uint16_t w;
    reg_setlo(r.ax, g_pending_scan >= 0 || kbd_peek(&w) ? 0xFF : 0x00);
}

constexpr FnEntry kConsoleFns[] = {
    {0x02, d_putc}, {0x06, d_direct}, {0x07, d_getc},
    {0x08, d_getc}, {0x09, d_puts},   {0x0B, d_status},
};

}  // namespace

FnTable dos_console_fns() {
    return {kConsoleFns, std::size(kConsoleFns)};
}

void dos_console_reset() {
    g_pending_scan = -1;
}
