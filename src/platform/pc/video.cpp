// The text-mode video memory and the BIOS video functions (int 10h).
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// Holds the emulated text screen and carries out the int 10h functions on it. bios_video passes
// the caller's registers to int_dispatch with kVideoFns; the handlers there unpack them and work
// on g_vid, directly or through vid_reset, vid_tty and vid_scroll, which other code can call too.
// The cursor in g_vid may lie off the screen, so code that indexes cells with it checks or clamps
// it first. Whatever changes cells, cursor or mode ends in pc_touch().
constexpr uint8_t kBlank = ' ';
constexpr uint8_t kBlankAttr = 0x07;

Video blank_video() {
    Video v{};
    std::memset(v.ch, kBlank, sizeof v.ch);
    std::memset(v.at, kBlankAttr, sizeof v.at);
    v.cstart = 6;
    v.cend = 7;
    v.mode = 3;
    return v;
}

}  // namespace

// Owned by the emulated PC; the window kit and the terminal draw into it.
Video pc_video = blank_video();

namespace {

Video& g_vid = pc_video;

// v_set_pos stores whatever bytes it is given, so a cursor position has to pass this test, or
// clamp_cursor, before it indexes ch or at.
bool on_screen(int row, int col) {
    return row >= 0 && row < kRows && col >= 0 && col < kCols;
}

void clamp_cursor() {
    g_vid.crow = std::clamp(g_vid.crow, 0, kRows - 1);
    g_vid.ccol = std::clamp(g_vid.ccol, 0, kCols - 1);
}

// Both ends are inclusive and nothing is clipped here: the caller must pass a rectangle that lies
// on the screen.
void blank_rows(int top, int bottom, int left, int right, uint8_t attr) {
    for (int r = top; r <= bottom; ++r) {
        std::memset(&g_vid.ch[r][left], kBlank, static_cast<size_t>(right - left + 1));
        std::memset(&g_vid.at[r][left], attr, static_cast<size_t>(right - left + 1));
    }
}

void copy_row(int to, int from, int left, int right) {
    size_t n = static_cast<size_t>(right - left + 1);
    std::memmove(&g_vid.ch[to][left], &g_vid.ch[from][left], n);
    std::memmove(&g_vid.at[to][left], &g_vid.at[from][left], n);
}

// Writes n cells from the cursor on, row after row, never past the screen.
void write_cells(uint8_t c, uint8_t attr, bool with_attr, int n) {
    if (!on_screen(g_vid.crow, g_vid.ccol)) return;
    // Counting cells in one line makes a run wrap by itself: from the last column of row 0 the
    // second cell lands in column 0 of row 1. The cursor itself stays put.
    int pos = g_vid.crow * kCols + g_vid.ccol;
    for (int i = 0; i < n && pos < kRows * kCols; ++i, ++pos) {
        g_vid.ch[pos / kCols][pos % kCols] = c;
        if (with_attr) g_vid.at[pos / kCols][pos % kCols] = attr;
    }
    pc_touch();
}

// The BIOS scrolls with the attribute of the cell the cursor is on.
void line_feed() {
    // Above the bottom row only the cursor moves, and its column is kept. On the bottom row the
    // text moves instead. The cursor must already be on the screen, which vid_tty sees to.
    if (g_vid.crow < kRows - 1) {
        ++g_vid.crow;
        return;
    }
    vid_scroll(true, 1, g_vid.at[g_vid.crow][g_vid.ccol], 0, 0, kRows - 1, kCols - 1);
}

void v_set_mode(Regs& r, uint16_t&) {
    vid_reset(reg_lo(r.ax));
}

void v_set_shape(Regs& r, uint16_t&) {
    // The start line is kept with its 20h bit, which pc_cursor_visible reads as "hidden".
    g_vid.cstart = reg_hi(r.cx);
    g_vid.cend = reg_lo(r.cx);
    pc_touch();
}

// One display page: positions for other pages are accepted and dropped.
void v_set_pos(Regs& r, uint16_t&) {
    if (reg_hi(r.bx) != 0) return;
    g_vid.crow = reg_hi(r.dx);
    g_vid.ccol = reg_lo(r.dx);
    pc_touch();
}

void v_get_pos(Regs& r, uint16_t&) {
    reg_sethi(r.dx, static_cast<uint8_t>(g_vid.crow));
    reg_setlo(r.dx, static_cast<uint8_t>(g_vid.ccol));
    reg_sethi(r.cx, g_vid.cstart);
    reg_setlo(r.cx, g_vid.cend);
}

void v_set_page(Regs&, uint16_t&) {}

// AL is the line count (0 blanks the whole window), BH the attribute of the freed rows, CH/CL the
// top left and DH/DL the bottom right corner.
void v_scroll_up(Regs& r, uint16_t&) {
    vid_scroll(true, reg_lo(r.ax), reg_hi(r.bx), reg_hi(r.cx), reg_lo(r.cx), reg_hi(r.dx),
               reg_lo(r.dx));
}

void v_scroll_down(Regs& r, uint16_t&) {
    vid_scroll(false, reg_lo(r.ax), reg_hi(r.bx), reg_hi(r.cx), reg_lo(r.cx), reg_hi(r.dx),
               reg_lo(r.dx));
}

void v_read_cell(Regs& r, uint16_t&) {
    if (!on_screen(g_vid.crow, g_vid.ccol)) {
        // An off-screen cursor has no cell to read, so the answer is a blank in the default
        // attribute, 0720h.
        r.ax = kBlankAttr << 8 | kBlank;
        return;
    }
    reg_sethi(r.ax, g_vid.at[g_vid.crow][g_vid.ccol]);
    reg_setlo(r.ax, g_vid.ch[g_vid.crow][g_vid.ccol]);
}

void v_write_cell(Regs& r, uint16_t&) {
    write_cells(reg_lo(r.ax), reg_lo(r.bx), true, r.cx);
}

void v_write_char(Regs& r, uint16_t&) {
    write_cells(reg_lo(r.ax), 0, false, r.cx);
}

// After pc_release() the screen is gone: teletype text goes to stderr as it is.
void v_teletype(Regs& r, uint16_t&) {
    uint8_t c = reg_lo(r.ax);
    vid_tty(c);
    if (pc_released()) (void)!write(STDERR_FILENO, &c, 1);
}

void v_get_mode(Regs& r, uint16_t&) {
    reg_setlo(r.ax, g_vid.mode);
    // init_wfc of the window kit takes the screen width from this AH.
    reg_sethi(r.ax, kCols);
    reg_sethi(r.bx, 0);
}

constexpr FnEntry kVideoFns[] = {
    {0x00, v_set_mode},   {0x01, v_set_shape},  {0x02, v_set_pos},     {0x03, v_get_pos},
    {0x05, v_set_page},   {0x06, v_scroll_up},  {0x07, v_scroll_down}, {0x08, v_read_cell},
    {0x09, v_write_cell}, {0x0A, v_write_char}, {0x0E, v_teletype},    {0x0F, v_get_mode},
};

}  // namespace

bool pc_cursor_visible() {
    // The cursor is hidden in two ways: by bit 20h of its start line, or by a position outside the
    // screen.
    return (g_vid.cstart & 0x20) == 0 && on_screen(g_vid.crow, g_vid.ccol);
}

void vid_reset(uint8_t al) {
    // The top bit of al is a flag, not part of the mode: 83h sets mode 3 and keeps the cells, 03h
    // sets it and blanks them.
    g_vid.mode = al & 0x7F;
    bool mono = g_vid.mode == 7;
    g_vid.cstart = mono ? 0x0B : 0x06;
    g_vid.cend = mono ? 0x0C : 0x07;
    g_vid.crow = 0;
    g_vid.ccol = 0;
    if ((al & 0x80) == 0) {
        blank_rows(0, kRows - 1, 0, kCols - 1, kBlankAttr);
        con_screen_cleared();
    }
    pc_touch();
}

void vid_tty(uint8_t c) {
    // The cases below index cells with the cursor, which v_set_pos may have left off the screen.
    clamp_cursor();
    switch (c) {
        case 0x07:
            if (pc_running()) pc_host()->bell();
            break;
        case 0x08:
            if (g_vid.ccol > 0) --g_vid.ccol;
            break;
        case 0x0A:
            line_feed();
            break;
        case 0x0D:
            g_vid.ccol = 0;
            break;
        default:
            // Codes other than the four above are stored as characters, and the cell keeps its
            // attribute. Filling the last column wraps at once, scrolling if this was the bottom
            // row.
            g_vid.ch[g_vid.crow][g_vid.ccol] = c;
            if (++g_vid.ccol == kCols) {
                g_vid.ccol = 0;
                line_feed();
            }
            break;
    }
    pc_touch();
}

void vid_scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, kCols - 1);
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // With a height of 5, lines of 0 or 9 both become 5: no row is copied and the whole window is
    // blanked.
    if (lines <= 0 || lines > height) lines = height;
    if (up) {
        // Going from the top down reads each row before it is overwritten. Rows 0 to 4 scrolled by
        // 2: rows 2, 3, 4 move to 0, 1, 2, then 3 and 4 are blanked. Scrolling down needs the
        // opposite order.
        for (int r = top; r + lines <= bottom; ++r) copy_row(r, r + lines, left, right);
        blank_rows(bottom - lines + 1, bottom, left, right, attr);
    } else {
        for (int r = bottom; r - lines >= top; --r) copy_row(r, r - lines, left, right);
        blank_rows(top, top + lines - 1, left, right, attr);
    }
    if (lines == kRows && left == 0 && right == kCols - 1) con_screen_cleared();
    pc_touch();
}

void bios_video(Regs& r, uint16_t& flags) {
    int_dispatch(kVideoFns, r, flags);
}
