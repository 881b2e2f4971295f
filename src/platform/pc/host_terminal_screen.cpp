// Frames: the wanted cells (the video memory) against the cells the terminal
// shows; only changed spans are drawn, colours are sent only when they change.
#include <cstdio>
#include <cstring>

#include "platform/pc/host_terminal.h"

namespace {

// The PC's colour order (blue before red) against ANSI's (red before blue).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones that are simply drawn again,
// because that is cheaper than moving the cursor past them.
constexpr int kSpanGap = 3;

int32_t cell(const Video& v, int r, int c) {
    return v.ch[r][c] | v.at[r][c] << 8;
}

TermGlyph encode_utf8(uint16_t u) {
    TermGlyph g{};
    if (u < 0x80) {
        g.s[0] = static_cast<char>(u);
        g.n = 1;
    } else if (u < 0x800) {
        g.s[0] = static_cast<char>(0xC0 | u >> 6);
        g.s[1] = static_cast<char>(0x80 | (u & 0x3F));
        g.n = 2;
    } else {
        g.s[0] = static_cast<char>(0xE0 | u >> 12);
        g.s[1] = static_cast<char>(0x80 | (u >> 6 & 0x3F));
        g.s[2] = static_cast<char>(0x80 | (u & 0x3F));
        g.n = 3;
    }
    return g;
}

TermGlyph ascii_glyph(int b) {
    TermGlyph g{};
    g.s[0] = kCp437Ascii[b];
    g.n = 1;
    return g;
}

// Appends cap with its parameters as tty_cap would, from m once it is known.
// A capability longer than m holds is worked out every time.
void tty_cap_kept(TtyOut& o, TermMove& m, const char* cap, bool& kept_any, int a, int b = 0) {
    if (m.n > 0) {
        tty_put(o, m.s, m.n);
        return;
    }
    size_t before = o.len;
    tty_cap(o, term_param(cap, a, b));
    // A buffer written out meanwhile leaves less than before: nothing kept.
    if (o.len <= before || o.len - before > sizeof m.s) return;
    m.n = static_cast<uint8_t>(o.len - before);
    std::memcpy(m.s, o.buf + before, m.n);
    kept_any = true;
}

void move_to(TermScreen& s, TtyOut& o, int r, int c) {
    if (s.row == r && s.col == c) return;
    tty_cap_kept(o, s.cup[r][c], s.cap.cup, s.kept, r, c);
    s.row = r;
    s.col = c;
}

// Colours with 16 or more: bright colours are 8-15. With 8: bold is the
// bright foreground and a bright background is lost. Without colours:
// reverse for a lit background, bold for a bright foreground.
void set_attr_colour(TermScreen& s, TtyOut& o, int a) {
    int fg = kPcToAnsi[a & 7], bg = kPcToAnsi[a >> 4 & 7];
    bool was_bright = s.attr >= 0 && (s.attr & 8);
    if (s.cap.colors >= 16) {
        fg += (a & 8) ? 8 : 0;
        bg += (a & 0x80) ? 8 : 0;
        if (s.attr < 0) tty_cap(o, s.cap.sgr0);
        int ofg = s.attr < 0 ? -1 : kPcToAnsi[s.attr & 7] + ((s.attr & 8) ? 8 : 0);
        int obg = s.attr < 0 ? -1 : kPcToAnsi[s.attr >> 4 & 7] + ((s.attr & 0x80) ? 8 : 0);
        if (fg != ofg) tty_cap_kept(o, s.setaf[fg], s.cap.setaf, s.kept, fg);
        if (bg != obg) tty_cap_kept(o, s.setab[bg], s.cap.setab, s.kept, bg);
        return;
    }
    bool restart = s.attr < 0 || (was_bright && !(a & 8));
    if (restart) tty_cap(o, s.cap.sgr0);
    if ((a & 8) && (restart || !was_bright)) tty_cap(o, s.cap.bold);
    if (restart || (s.attr & 7) != (a & 7)) tty_cap_kept(o, s.setaf[fg], s.cap.setaf, s.kept, fg);
    if (restart || (s.attr >> 4 & 7) != (a >> 4 & 7))
        tty_cap_kept(o, s.setab[bg], s.cap.setab, s.kept, bg);
}

void set_attr_mono(TermScreen& s, TtyOut& o, int a) {
    bool rev = (a >> 4 & 7) != 0, bold = (a & 8) != 0;
    bool orev = s.attr >= 0 && (s.attr >> 4 & 7) != 0, obold = s.attr >= 0 && (s.attr & 8);
    if (s.attr >= 0 && rev == orev && bold == obold) return;
    tty_cap(o, s.cap.sgr0);
    if (rev) tty_cap(o, s.cap.rev);
    if (bold) tty_cap(o, s.cap.bold);
}

void set_attr(TermScreen& s, TtyOut& o, int a) {
    if (s.attr == a) return;
    if (s.cap.colors > 0) {
        set_attr_colour(s, o, a);
    } else {
        set_attr_mono(s, o, a);
    }
    s.attr = a;
}

// The terminal's bottom-right cell is the video's: on a terminal with plain
// automatic margins, writing it would scroll the screen.
bool scrolls_at(const TermScreen& s, int r, int c) {
    return r == kRows - 1 && c == kCols - 1 && s.rows == kRows && s.cols == kCols && s.cap.am &&
           !s.cap.xenl;
}

void put_cell(TermScreen& s, TtyOut& o, const Video& v, int r, int c) {
    int32_t want = cell(v, r, c);
    s.shown[r][c] = want;
    if (scrolls_at(s, r, c) && !s.cap.rmam) return;
    move_to(s, o, r, c);
    set_attr(s, o, v.at[r][c]);
    if (scrolls_at(s, r, c)) tty_cap(o, s.cap.rmam);
    const TermGlyph& g = s.glyph[v.ch[r][c]];
    // A frame is mostly glyphs: one fixed-size copy each while there is room.
    if (o.len + sizeof g.s <= sizeof o.buf) {
        std::memcpy(o.buf + o.len, g.s, sizeof g.s);
        o.len += g.n;
    } else {
        tty_put(o, g.s, g.n);
    }
    if (scrolls_at(s, r, c)) tty_cap(o, s.cap.smam);
    ++s.col;
    if (s.col >= s.cols) s.row = -1;  // at the margin: where it is now depends on the terminal
}

void draw_row(TermScreen& s, TtyOut& o, const Video& v, int r) {
    int c = 0;
    while (c < kCols) {
        if (cell(v, r, c) == s.shown[r][c]) {
            ++c;
            continue;
        }
        int last = c;
        for (int k = c + 1; k < kCols && k - last <= kSpanGap; ++k) {
            if (cell(v, r, k) != s.shown[r][k]) last = k;
        }
        for (int k = c; k <= last; ++k) put_cell(s, o, v, r, k);
        c = last + 1;
    }
}

void forget_cells(TermScreen& s) {
    for (auto& row : s.shown) {
        for (int32_t& x : row) x = -1;
    }
}

// Clears the whole terminal in its own colours and homes the cursor.
void clear_all(TermScreen& s, TtyOut& o) {
    tty_cap(o, s.cap.sgr0);
    if (s.cap.clear) {
        tty_cap(o, s.cap.clear);
    } else {
        tty_puts(o, "\033[H\033[2J");
    }
    forget_cells(s);
    s.attr = -1;
    s.row = 0;
    s.col = 0;
}

void set_cursor_on(TermScreen& s, TtyOut& o, bool on) {
    if (s.cursor_on == (on ? 1 : 0)) return;
    tty_cap(o, on ? s.cap.cnorm : s.cap.civis);
    s.cursor_on = on ? 1 : 0;
}

// A tall cursor shape (four scan lines or more, or a split one) shows as a
// block where the terminal can change its cursor; otherwise the terminal's own.
void set_cursor_shape(TermScreen& s, TtyOut& o, const Video& v) {
    int top = v.cstart & 0x1F, bottom = v.cend & 0x1F;
    bool block = top > bottom || bottom - top >= 3;
    if (block == s.block || !s.cap.ss) return;
    if (block) {
        tty_cap(o, term_param(s.cap.ss, 1));
        s.block_used = true;
    } else {
        tty_cap(o, s.cap.se ? s.cap.se : term_param(s.cap.ss, 0));
    }
    s.block = block;
}

void place_cursor(TermScreen& s, TtyOut& o, const Video& v) {
    bool on = !(v.cstart & 0x20) && v.crow >= 0 && v.crow < kRows && v.ccol >= 0 && v.ccol < kCols;
    if (!on) {
        set_cursor_on(s, o, false);
        return;
    }
    move_to(s, o, v.crow, v.ccol);
    set_cursor_shape(s, o, v);
    set_cursor_on(s, o, true);
}

// The request to enlarge, longest first: the first that fits on one line is shown.
using RequestFn = int (*)(char* buf, size_t n, int cols, int rows);
const RequestFn kRequests[] = {
    [](char* b, size_t n, int c, int r) {
        return snprintf(b, n,
                        "TALVORN II needs a terminal of at least %d x %d; this one is %dx%d. "
                        "Please enlarge it.",
                        kCols, kRows, c, r);
    },
    [](char* b, size_t n, int c, int r) {
        return snprintf(b, n, "TALVORN II needs %d x %d; this is %dx%d. Please enlarge.", kCols,
                        kRows, c, r);
    },
    [](char* b, size_t n, int c, int r) {
        return snprintf(b, n, "Needs %d x %d, is %dx%d: enlarge", kCols, kRows, c, r);
    },
    [](char* b, size_t n, int, int) { return snprintf(b, n, "Enlarge: %dx%d", kCols, kRows); },
};

void show_request(TermScreen& s, TtyOut& o) {
    clear_all(s, o);
    set_cursor_on(s, o, false);
    s.small = true;
    s.full = false;
    char line[160];
    int n = 0;
    for (RequestFn form : kRequests) {
        n = form(line, sizeof line, s.cols, s.rows);
        if (n >= 0 && n < s.cols) break;
    }
    if (n < 0) return;
    if (n > s.cols - 1) n = s.cols > 1 ? s.cols - 1 : 0;  // one line, never wrapped
    tty_put(o, line, static_cast<size_t>(n));
    s.row = -1;
}

}  // namespace

void tscr_init(TermScreen& s, const TermLocale& loc) {
    for (int b = 0; b < 256; ++b)
        s.glyph[b] = loc.narrow[b] ? encode_utf8(kCp437Unicode[b]) : ascii_glyph(b);
    forget_cells(s);
    // Another terminal's strings are not these (left untouched while unused,
    // so the table takes no memory until frames need it).
    if (s.kept) {
        for (auto& row : s.cup)
            for (TermMove& m : row) m.n = 0;
        for (int i = 0; i < 16; ++i) s.setaf[i].n = s.setab[i].n = 0;
        s.kept = false;
    }
    s.full = true;
    s.small = false;
    s.row = s.col = -1;
    s.attr = -1;
    s.cursor_on = -1;
    s.block = false;
}

void tscr_resize(TermScreen& s, int rows, int cols) {
    s.rows = rows;
    s.cols = cols;
    s.full = true;
}

void tscr_invalidate(TermScreen& s) {
    s.full = true;
    s.row = s.col = -1;
    s.attr = -1;
    s.cursor_on = -1;
    s.block = false;
}

void tscr_frame(TermScreen& s, TtyOut& o, const Video& v) {
    if (s.rows < kRows || s.cols < kCols) {
        if (!s.small || s.full) show_request(s, o);
        return;
    }
    if (s.full || s.small) {
        clear_all(s, o);
        s.full = false;
        s.small = false;
    }
    for (int r = 0; r < kRows; ++r) draw_row(s, o, v, r);
    place_cursor(s, o, v);
}
