// The BIOS screen and cursor.
#include "services/services.h"

namespace {

Regs video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r{};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    sys_int(0x10, &r);
    return r;
}

}  // namespace

void scr_clear() {
    int cols = reg_hi(video(0x0F00).ax);
    // Row 24 goes in the high byte and the last column in the low one: 80 columns give 184Fh.
    uint16_t last = static_cast<uint16_t>((24 << 8) | ((cols - 1) & 0xFF));
    video(0x0600, 0x0700, 0x0000, last);
    csr_goto(0, 0);
}

void csr_goto(int row, int col) {
    // The cursor is read back only when a coordinate is kept: csr_goto(-1, 0) goes to the start of
    // the current row.
    if (row < 0 || col < 0) {
        Regs now = video(0x0300);
        if (row < 0) row = reg_hi(now.dx);
        if (col < 0) col = reg_lo(now.dx);
    }
    video(0x0200, 0x0000, 0, static_cast<uint16_t>(((row & 0xFF) << 8) | (col & 0xFF)));
}
