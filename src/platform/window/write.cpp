// Writing into windows and reading their screen text back.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/window/wn_local.h"

namespace {

void put_in(WINDOW* w, int row, int col, uint8_t ch) {
    if (w->shown) wn_put(wn_in_top(w) + row, wn_in_left(w) + col, ch, w->attr);
}

void follow(WINDOW* w) {
    if (w->opts & WN_HWCSR) pl_csr(w);
}

// Cut write along the cursor row: the cursor stays.
void write_cut(const char* text, WINDOW* w) {
    int cols = wn_in_cols(w);
    if (w->crow < 0 || w->crow >= wn_in_rows(w)) return;
    for (int c = w->ccol; *text && *text != '\n' && c < cols; ++c, ++text)
        put_in(w, w->crow, c, static_cast<uint8_t>(*text));
    pc_touch();
}

// The row after the cursor's, scrolling first when the cursor already stands
// past the last row.
void new_line(WINDOW* w) {
    int rows = wn_in_rows(w);
    if (w->crow >= rows) {
        mv_rws(1, WN_UP, w);
        w->crow = rows - 1;
    }
    ++w->crow;
    w->ccol = 0;
}

void write_stream(const char* text, WINDOW* w, bool newlines) {
    if (w->opts & WN_NOCLR) {
        write_cut(text, w);
        return;
    }
    for (; *text; ++text) {
        if (newlines && *text == '\n')
            new_line(w);
        else
            v_ch(static_cast<uint8_t>(*text), w);
    }
    follow(w);
    pc_touch();
}

// Before a character is written: a cursor past the last row scrolls first,
// one off the window comes back onto it.
void cursor_in(WINDOW* w, int rows, int cols) {
    if (w->crow >= rows) {
        mv_rws(1, WN_UP, w);
        w->crow = rows - 1;
    }
    if (w->crow < 0) w->crow = 0;
    if (w->ccol < 0 || w->ccol >= cols) w->ccol = 0;
}

}  // namespace

void v_ch(int c, WINDOW* w) {
    if (!w) return;
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    if (rows == 0 || cols == 0) return;
    cursor_in(w, rows, cols);
    put_in(w, w->crow, w->ccol, static_cast<uint8_t>(c));
    if (++w->ccol >= cols) {
        w->ccol = 0;
        ++w->crow;
    }
    follow(w);
    pc_touch();
}

int v_run(const uint8_t* s, int n, WINDOW* w) {
    if (!w || !s || n <= 0) return 0;
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    if (rows == 0 || cols == 0) return 0;
    cursor_in(w, rows, cols);
    int k = n < cols - w->ccol ? n : cols - w->ccol;
    if (w->shown) {
        // Clipped to the screen as wn_put clips each cell.
        int row = wn_in_top(w) + w->crow, col = wn_in_left(w) + w->ccol;
        int from = col < 0 ? -col : 0;
        int to = col + k > kCols ? kCols - col : k;
        if (row >= 0 && row < kRows && to > from) {
            Video& v = pc_vid();
            std::memcpy(&v.ch[row][col + from], s + from, static_cast<size_t>(to - from));
            std::memset(&v.at[row][col + from], w->attr, static_cast<size_t>(to - from));
        }
    }
    w->ccol += k;
    if (w->ccol >= cols) {
        w->ccol = 0;
        ++w->crow;
    }
    follow(w);
    pc_touch();
    return k;
}

void v_st(const char* text, WINDOW* w) {
    if (w && text) write_stream(text, w, false);
}

void v_fst(const char* text, WINDOW* w) {
    if (w && text) write_stream(text, w, true);
}

int v_printf(WINDOW* w, const char* fmt, ...) {
    if (!w || !fmt) return 0;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    v_st(buf, w);
    return static_cast<int>(strlen(buf));
}

int v_plst(int row, int col, const char* text, WINDOW* w) {
    if (!w || !text) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    int len = static_cast<int>(strlen(text));
    if (col == -1) col = len >= cols ? 0 : (cols - len) / 2;
    if (row < 0 || row >= rows || col < 0 || col >= cols) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    if (w->opts & WN_NOCLR) {
        for (int c = col; *text && c < cols; ++c, ++text)
            put_in(w, row, c, static_cast<uint8_t>(*text));
        pc_touch();
        return 0;
    }
    int r = row, c = col;
    for (; *text; ++text) {
        if (c >= cols) {
            if (r + 1 >= rows) break;
            ++r;
            c = 0;
        }
        put_in(w, r, c++, static_cast<uint8_t>(*text));
    }
    for (int k = c; k < cols; ++k) put_in(w, r, k, ' ');
    w->crow = c >= cols ? r + 1 : r;
    w->ccol = c >= cols ? 0 : c;
    follow(w);
    pc_touch();
    return 0;
}

int vo_ch(WINDOW* w) {
    if (!w) return -1;
    if (w->crow < 0 || w->crow >= wn_in_rows(w) || w->ccol < 0 || w->ccol >= wn_in_cols(w))
        return -1;
    return wn_get_ch(wn_in_top(w) + w->crow, wn_in_left(w) + w->ccol);
}

int v_mova(char* buf, int n, WINDOW* w) {
    if (!buf || n <= 0) return 0;
    buf[0] = '\0';
    if (!w || w->crow < 0 || w->crow >= wn_in_rows(w)) return 0;
    int k = 0;
    int row = wn_in_top(w) + w->crow;
    for (int c = w->ccol < 0 ? 0 : w->ccol; c < wn_in_cols(w) && k < n - 1; ++c) {
        uint8_t ch = wn_get_ch(row, wn_in_left(w) + c);
        buf[k++] = static_cast<char>(ch ? ch : ' ');
    }
    buf[k] = '\0';
    return k;
}

namespace {

// Moves count rows of columns c0..c1 (exclusive) from row from to row to,
// all on the screen, in the order that never overwrites a row still to move.
void move_rows(int to, int from, int count, int c0, int c1) {
    Video& v = pc_vid();
    size_t width = static_cast<size_t>(c1 - c0);
    bool up = to < from;
    for (int i = 0; i < count; ++i) {
        int k = up ? i : count - 1 - i;
        std::memcpy(&v.ch[to + k][c0], &v.ch[from + k][c0], width);
        std::memcpy(&v.at[to + k][c0], &v.at[from + k][c0], width);
    }
}

// A window as wide as the screen less its two border columns (the receive
// window) moves its rows as one block per plane, which carries the two
// border cells between each pair of rows along: they are kept and put back.
// A call per row and plane was the scroll's main cost.
void move_block(int to, int from, int count) {
    Video& v = pc_vid();
    uint16_t keep_ch[kRows], keep_at[kRows];
    for (int i = 0; i + 1 < count; ++i) {
        std::memcpy(&keep_ch[i], &v.ch[to + i][kCols - 1], 2);
        std::memcpy(&keep_at[i], &v.at[to + i][kCols - 1], 2);
    }
    size_t bytes = static_cast<size_t>(count - 1) * kCols + (kCols - 2);
    std::memmove(&v.ch[to][1], &v.ch[from][1], bytes);
    std::memmove(&v.at[to][1], &v.at[from][1], bytes);
    for (int i = 0; i + 1 < count; ++i) {
        std::memcpy(&v.ch[to + i][kCols - 1], &keep_ch[i], 2);
        std::memcpy(&v.at[to + i][kCols - 1], &keep_at[i], 2);
    }
}

bool on_screen(int row) {
    return row >= 0 && row < kRows;
}

}  // namespace

namespace {

// The moving part of a scroll: the rows that stay, n rows on (n below the
// window's rows).
void shift_rows(int n, bool up, WINDOW* w) {
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    int top = wn_in_top(w), left = wn_in_left(w);
    // Scrolling is the receive path's busiest step: whole row spans, not cells.
    int c0 = std::max(left, 0), c1 = std::min(left + cols, kCols);
    int to = up ? top : top + n, from = up ? top + n : top, count = rows - n;
    if (c1 > c0 && count > 0 && on_screen(to) && on_screen(from) && on_screen(to + count - 1) &&
        on_screen(from + count - 1)) {
        if (c0 == 1 && c1 == kCols - 1)
            move_block(to, from, count);
        else
            move_rows(to, from, count, c0, c1);
        return;
    }
    Video& v = pc_vid();
    for (int i = 0; c1 > c0 && i < count; ++i) {
        int t = top + (up ? i : rows - 1 - i);
        int f = top + (up ? i + n : rows - 1 - i - n);
        if (!on_screen(t) || !on_screen(f)) continue;
        std::memcpy(&v.ch[t][c0], &v.ch[f][c0], static_cast<size_t>(c1 - c0));
        std::memcpy(&v.at[t][c0], &v.at[f][c0], static_cast<size_t>(c1 - c0));
    }
}

}  // namespace

void mv_rws(int n, int dir, WINDOW* w) {
    if (!w || n <= 0 || !w->shown) return;
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    int top = wn_in_top(w), left = wn_in_left(w);
    if (n > rows) n = rows;
    bool up = dir == WN_UP;
    shift_rows(n, up, w);
    for (int i = 0; i < n; ++i) wn_fill_row(up ? top + rows - 1 - i : top + i, left, cols, w->attr);
    pc_touch();
}

void v_rows_in(WINDOW* w, int n, const uint8_t (*ch)[kCols], const uint8_t (*at)[kCols]) {
    if (!w || n <= 0 || !w->shown) return;
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    if (rows == 0 || cols > kCols) return;
    int m = n < rows ? n : rows;
    // The rows given cover every row the scroll would blank.
    if (m < rows) shift_rows(m, true, w);
    int top = wn_in_top(w), left = wn_in_left(w);
    int from = left < 0 ? -left : 0;
    int to = left + cols > kCols ? kCols - left : cols;
    if (to <= from) return;
    Video& v = pc_vid();
    for (int k = n - m; k < n; ++k) {
        int row = top + rows - n + k;
        if (!on_screen(row)) continue;
        int r = k % rows;
        std::memcpy(&v.ch[row][left + from], &ch[r][from], static_cast<size_t>(to - from));
        std::memcpy(&v.at[row][left + from], &at[r][from], static_cast<size_t>(to - from));
    }
    pc_touch();
}
