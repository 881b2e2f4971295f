// The pop-up menu with a highlight bar over a memory file's lines.
#include <cstring>

#include "platform/window/wn_local.h"

namespace {

// Runs one pop-up pick over a memory file's lines laid out in a grid, item i in grid row i / cols
// and column i % cols. menu2 shows the window if needed, hides the hardware cursor and hands a
// Menu to run, which redraws the visible grid before every key it waits for. Movement keys change
// only the bar; draw then shifts the first grid row to keep the bar in sight. Indexes are 0-based
// inside and become 1-based in what run returns, so that 0 can mean no pick.
struct Menu {
    WINDOW* w;
    MFILE* mf;
    int items;  // lines the bar can reach
    int width;  // item width on the screen
    int cols;
    int rows;  // visible grid rows
    int bar;   // highlighted item, 0-based
    int top;   // first grid row shown
};

// Swaps the nibbles, so 1Eh becomes E1h. With equal nibbles, as in 77h, the swap changes nothing
// and the bar would not show, hence the fixed attribute.
uint8_t bar_attr(uint8_t a) {
    uint8_t swapped = static_cast<uint8_t>(((a & 0x0F) << 4) | (a >> 4));
    if (swapped != a) return swapped;
    return a == 0x70 ? 0x07 : 0x70;
}

void draw_item(const Menu& m, int r, int j, int i) {
    // One blank column parts the items: with width 10, column 2 starts at 22.
    int x = j * (m.width + 1);
    int inside = wn_in_cols(m.w);
    const char* text = i < m.mf->count ? m.mf->line(i) : "";
    int len = static_cast<int>(strlen(text));
    uint8_t at = i == m.bar ? bar_attr(m.w->attr) : m.w->attr;
    int top = wn_in_top(m.w), left = wn_in_left(m.w);
    for (int c = 0; c < m.width && x + c < inside; ++c)
        wn_put(top + r, left + x + c, c < len ? static_cast<uint8_t>(text[c]) : ' ', at);
}

void draw(Menu& m) {
    int grid_row = m.bar / m.cols;
    if (grid_row < m.top) m.top = grid_row;
    // With 3 rows shown from top 0, a bar in grid row 5 gives top 3, its row becoming the last one
    // shown.
    if (grid_row >= m.top + m.rows) m.top = grid_row - m.rows + 1;
    int top = wn_in_top(m.w), left = wn_in_left(m.w);
    for (int r = 0; r < m.rows; ++r) {
        wn_fill_row(top + r, left, wn_in_cols(m.w), m.w->attr);
        for (int j = 0; j < m.cols; ++j) {
            int i = (m.top + r) * m.cols + j;
            if (i < m.mf->count) draw_item(m, r, j, i);
        }
    }
    pc_touch();
}

// Index of the first line that starts with c (letters without case), or -1.
int first_with(const Menu& m, int c) {
    // Searches all lines held, even those past the bar's reach, so a typed character can return a
    // number above items.
    for (int i = 0; i < m.mf->count; ++i) {
        const char* s = m.mf->line(i);
        if (s[0] && wn_fold(static_cast<uint8_t>(s[0])) == wn_fold(c)) return i;
    }
    return -1;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The bar after a movement key, or -1 when k is no movement key.
int moved_bar(const Menu& m, int16_t k) {
    int page = m.rows * m.cols, last = m.items - 1;
    switch (k) {
        case K_UP:
            // Up and Down keep the column or stay put: with 7 items in 3 columns, Down from item 5
            // would need 8 and does nothing.
            return m.bar - m.cols >= 0 ? m.bar - m.cols : m.bar;
        case K_DOWN:
            return m.bar + m.cols <= last ? m.bar + m.cols : m.bar;
        case K_LEFT:
            return m.cols > 1 ? clamp(m.bar - 1, 0, last) : m.bar;
        case K_RIGHT:
            return m.cols > 1 ? clamp(m.bar + 1, 0, last) : m.bar;
        case K_PGUP:
            return clamp(m.bar - page, 0, last);
        case K_PGDN:
            return clamp(m.bar + page, 0, last);
        case K_HOME:
            return 0;
        case K_END:
            return last;
        default:
            return -1;
    }
}

int run(Menu& m) {
    for (;;) {
        draw(m);
        int16_t k = wn_key();
        if (k == K_ESC || k == K_BREAK) return 0;
        if (k == K_CR) return m.items > 0 ? m.bar + 1 : 0;
        if (k > 0) {
            int i = first_with(m, k);
            if (i >= 0) return i + 1;
            wn_bell();
            continue;
        }
        // Without items the last index would be -1 and no clamped position would be valid, so
        // movement keys are dropped.
        int b = m.items > 0 ? moved_bar(m, k) : -1;
        if (b >= 0) m.bar = b;
    }
}

}  // namespace

int menu2(WINDOW* w, int items, int width, int cols, int initial) {
    if (!w || !w->mf) {
        wn_errno = WN_E_NOTSHOWN;
        return 0;
    }
    if (width < 1 || cols < 1) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    bool was_shown = w->shown;
    if (!was_shown && !set_wn(w)) return 0;
    Menu m{w, w->mf, items < w->mf->count ? items : w->mf->count, width, cols, wn_in_rows(w), 0, 0};
    if (m.items < 0) m.items = 0;
    m.bar = (initial >= 1 && initial <= m.items) ? initial - 1 : 0;
    bool visible = wn_csr_visible();
    wn_csr_set_visible(false);
    int picked = run(m);
    if (visible) wn_csr_set_visible(true);
    // A window the caller had already shown stays on the screen.
    if (!was_shown) unset_wn(w);
    pc_touch();
    return picked;
}
