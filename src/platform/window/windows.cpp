// Window definitions and their showing and removing: border, title, save-under.
#include <cstring>

#include "platform/window/wn_local.h"

namespace {

// Box characters in the order horizontal, vertical, top-left, top-right,
// bottom-right, bottom-left; index 0 is the borderless style.
constexpr uint8_t kBox[3][6] = {
    {' ', ' ', ' ', ' ', ' ', ' '},
    {0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0},
    {0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8},
};

int border_width(const WINDOW* w) {
    return w->border != WN_NOBORDER ? 1 : 0;
}

// An at of -1 asks for centring, rounded down: 10 rows on a 25-row screen start at 7. A size
// larger than the screen passes here and is refused later by fits.
int centred(int at, int size, int screen) {
    return at == -1 ? (screen - size) / 2 : at;
}

bool fits(const WINDOW* w) {
    return w->row >= 0 && w->col >= 0 && w->row + w->rows <= wn_scr_rows &&
           w->col + w->cols <= wn_scr_cols && wn_in_rows(w) > 0 && wn_in_cols(w) > 0;
}

void save_under(WINDOW* w) {
    for (int r = 0; r < w->rows; ++r)
        for (int c = 0; c < w->cols; ++c) {
            w->save_ch[r][c] = wn_get_ch(w->row + r, w->col + c);
            w->save_at[r][c] = wn_get_at(w->row + r, w->col + c);
        }
    w->saved = 1;
}

// Works from the window's present position and size, so it has to run before either changes;
// mod_wn and defs_wn therefore hide a shown window first.
void restore_under(WINDOW* w) {
    for (int r = 0; r < w->rows; ++r)
        for (int c = 0; c < w->cols; ++c)
            wn_put(w->row + r, w->col + c, w->save_ch[r][c], w->save_at[r][c]);
    w->saved = 0;
}

void draw_title(const WINDOW* w) {
    // Leaves a corner and one line character at each end: 20 columns give room for 16, and a
    // centred title of 6 starts 7 columns in.
    int room = w->cols - 4;
    int len = static_cast<int>(strlen(w->title));
    if (room <= 0 || len == 0) return;
    if (len > room) len = room;
    int start = w->title_centre ? w->col + (w->cols - len) / 2 : w->col + 2;
    for (int i = 0; i < len; ++i)
        wn_put(w->row, start + i, static_cast<uint8_t>(w->title[i]), w->battr);
}

void draw_border(const WINDOW* w) {
    if (w->border == WN_NOBORDER) return;
    const uint8_t* b = kBox[w->border == WN_DOUBLE ? 2 : 1];
    int top = w->row, bottom = w->row + w->rows - 1;
    int left = w->col, right = w->col + w->cols - 1;
    for (int c = left + 1; c < right; ++c) {
        wn_put(top, c, b[0], w->battr);
        wn_put(bottom, c, b[0], w->battr);
    }
    for (int r = top + 1; r < bottom; ++r) {
        wn_put(r, left, b[1], w->battr);
        wn_put(r, right, b[1], w->battr);
    }
    wn_put(top, left, b[2], w->battr);
    wn_put(top, right, b[3], w->battr);
    wn_put(bottom, right, b[4], w->battr);
    wn_put(bottom, left, b[5], w->battr);
    draw_title(w);
}

// The inside plus the margin columns, in the text attribute.
void clear_inside(const WINDOW* w) {
    int b = border_width(w);
    for (int r = w->row + b; r < w->row + w->rows - b; ++r)
        wn_fill_row(r, w->col + b, w->cols - 2 * b, w->attr);
}

}  // namespace

int defs_wn(WINDOW* w, int row, int col, int rows, int cols, int border) {
    if (!w || rows < 1 || cols < 1 || border < WN_NOBORDER || border > WN_DOUBLE) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    // The reset below wipes the shown flag and the saved cells, so a shown window comes down while
    // they still exist. The flag is read here, so w must already hold initialised data.
    if (w->shown) unset_wn(w);
    *w = WINDOW{};
    w->rows = rows;
    w->cols = cols;
    w->row = centred(row, rows, wn_scr_rows);
    w->col = centred(col, cols, wn_scr_cols);
    w->border = border;
    return 0;
}

// Corners are inclusive: top 2 and bottom 5 make 4 rows. Reversed corners give a count below 1,
// which defs_wn refuses.
int def_wn(WINDOW* w, int top, int left, int bottom, int right, int border) {
    return defs_wn(w, top, left, bottom - top + 1, right - left + 1, border);
}

// Text in a shown window is not carried over, as set_wn blanks the inside and homes the cursor. If
// the new shape does not fit, the window stays hidden but keeps that shape.
int mod_wn(int row, int col, int rows, int cols, WINDOW* w) {
    if (!w || rows < 1 || cols < 1) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    int was_shown = w->shown;
    if (was_shown) unset_wn(w);
    w->rows = rows;
    w->cols = cols;
    w->row = centred(row, rows, wn_scr_rows);
    w->col = centred(col, cols, wn_scr_cols);
    mv_cs(w->crow, w->ccol, w);
    if (was_shown && !set_wn(w)) return wn_errno;
    return 0;
}

void title_wn(WINDOW* w, const char* title, int centre) {
    if (!w) return;
    w->title[0] = '\0';
    if (title) {
        strncpy(w->title, title, WN_TITLE_MAX);
        // strncpy adds no terminator when the title fills all WN_TITLE_MAX characters.
        w->title[WN_TITLE_MAX] = '\0';
    }
    w->title_centre = centre == 1;
    if (w->shown) {
        // The whole border is redrawn because its line characters are what erase a longer former
        // title.
        draw_border(w);
        pc_touch();
    }
}

void color_wn(int fg, int bg, WINDOW* w) {
    if (!w) return;
    // Background goes above the low four bits: 14 on 1 gives 0x1E. Cells already on screen keep
    // their attribute until written or cleared.
    w->attr = static_cast<uint8_t>((fg + 16 * bg) & 0xFF);
}

int set_wn(WINDOW* w) {
    if (!w) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    if (!fits(w)) {
        wn_errno = WN_E_FIT;
        return 0;
    }
    // Saves only on the step from hidden to shown; a repeat call would otherwise save the window's
    // own cells, and unset_wn would put those back.
    if (!w->shown && (w->opts & WN_SAVE)) save_under(w);
    w->shown = 1;
    clear_inside(w);
    draw_border(w);
    w->crow = 0;
    w->ccol = 0;
    if (w->opts & WN_HWCSR) pl_csr(w);
    pc_touch();
    return 1;
}

// Without saved cells the picture stays on screen and only the flag drops. Overlapping windows
// need removing in reverse order of showing, since each puts back what it covered when shown.
void unset_wn(WINDOW* w) {
    if (!w || !w->shown) return;
    if (w->saved) restore_under(w);
    w->shown = 0;
    pc_touch();
}

void cl_wn(WINDOW* w) {
    if (!w) return;
    if (w->shown) clear_inside(w);
    w->crow = 0;
    w->ccol = 0;
    if (w->opts & WN_HWCSR) pl_csr(w);
    pc_touch();
}
