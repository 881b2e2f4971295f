// The window kit's start, the video mode, the whole-screen clear and the
// cell-level helpers every other file of the kit draws with.
#include <cstring>

#include "platform/window/wn_local.h"

// Starts the window kit and gives it its basic drawing steps. Cells are read and written directly
// in pc_vid(), while mode, cursor, bell and clear go through int 10h by way of bios10. init_wfc
// sets up wn_full and the screen size that the mode reports, so vid_mode runs it again after each
// mode change.
int wn_errno = 0;
WINDOW wn_full;
int wn_scr_rows = kRows;
int wn_scr_cols = kCols;

namespace {

struct ErrText {
    int err;
    const char* text;
};

constexpr ErrText kErrTexts[] = {
    {0, "no error"},
    {WN_E_NOMEM, "out of memory"},
    {WN_E_FIT, "window does not fit on the screen"},
    {WN_E_ARG, "bad argument"},
    {WN_E_OPEN, "file cannot be opened"},
    {WN_E_IO, "file read or write failed"},
    {WN_E_LINES, "file has more lines than the memory file holds"},
    {WN_E_NOTSHOWN, "window not shown or without memory file"},
};

// Returns the registers as the call left them, which is how rd_mode and init_wfc get their
// answers.
Regs bios10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r{};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    uint16_t flags = 0;
    pc_int(0x10, r, flags);
    return r;
}

}  // namespace

const char* wn_errtext(int err) {
    for (const ErrText& e : kErrTexts)
        if (e.err == err) return e.text;
    return "unknown window kit error";
}

void init_wfc() {
    Regs r = bios10(0x0F00);
    int cols = reg_hi(r.ax);
    wn_scr_rows = kRows;
    // A width outside 1..kCols falls back to kCols, the width of the cell arrays.
    wn_scr_cols = (cols >= 1 && cols <= kCols) ? cols : kCols;
    defs_wn(&wn_full, 0, 0, wn_scr_rows, wn_scr_cols, WN_NOBORDER);
    wn_full.opts = 0;
    wn_full.shown = 1;
    wn_errno = 0;
}

int vid_mode(int m) {
    if (m < 0 || m > 0xFF) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    bios10(static_cast<uint16_t>(m & 0xFF));
    // Has to run before the check below, as it clears wn_errno.
    init_wfc();
    if (rd_mode() != m) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    return 0;
}

int rd_mode() {
    Regs r = bios10(0x0F00);
    return reg_lo(r.ax);
}

void cls() {
    // Through the BIOS scroll function, so the PC sees a whole-screen clear.
    bios10(0x0600, 0x0700, 0x0000, static_cast<uint16_t>(((kRows - 1) << 8) | (kCols - 1)));
}

// Off-screen cells are dropped, so callers need not clip. This does not call pc_touch(); the
// caller does so once its drawing is done.
void wn_put(int row, int col, uint8_t ch, uint8_t at) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
    Video& v = pc_vid();
    v.ch[row][col] = ch;
    v.at[row][col] = at;
}

uint8_t wn_get_ch(int row, int col) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return ' ';
    return pc_vid().ch[row][col];
}

uint8_t wn_get_at(int row, int col) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return 0x07;
    return pc_vid().at[row][col];
}

void wn_fill_row(int row, int col, int n, uint8_t at) {
    if (row < 0 || row >= kRows) return;
    // Clips both ends: col -3 with n 10 fills columns 0 to 6.
    int from = col < 0 ? 0 : col, to = col + n > kCols ? kCols : col + n;
    if (to <= from) return;
    Video& v = pc_vid();
    std::memset(&v.ch[row][from], ' ', static_cast<size_t>(to - from));
    std::memset(&v.at[row][from], at, static_cast<size_t>(to - from));
}

void wn_bios_cursor(int row, int col) {
    if (row < 0) row = 0;
    if (row >= kRows) row = kRows - 1;
    if (col < 0) col = 0;
    if (col >= kCols) col = kCols - 1;
    // Row goes in DH and column in DL. BH must be 0, since positions for other pages are dropped.
    bios10(0x0200, 0, 0, static_cast<uint16_t>((row << 8) | col));
}

void wn_bell() {
    bios10(0x0E07);
}

bool wn_csr_visible() {
    return pc_cursor_visible();
}

void wn_csr_set_visible(bool on) {
    Video& v = pc_vid();
    uint8_t start = static_cast<uint8_t>(v.cstart & 0x1F);
    uint8_t end = v.cend;
    if (start == 0 && end == 0) {
        start = 6;
        end = 7;
    }
    uint16_t cx = static_cast<uint16_t>(((on ? start : (start | 0x20)) << 8) | end);
    bios10(0x0100, 0, cx);
}
