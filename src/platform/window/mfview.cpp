// Memory files shown in windows: the view, its drawing, the scroll command
// and the viewer.
#include <cstring>

#include "platform/window/wn_local.h"

namespace {

// Shows a memory file through a window and moves that view. Lines are numbered with the two
// markers included: -1 is the top marker and the line count is the bottom one. The file holds the
// view (top, left) and the window holds the cursor relative to it, so their sum is a place in the
// text. k_vcom moves the cursor and lets the view follow, leaving the drawing to its caller; vs_mf
// moves the view alone and redraws with v_mf when it changed.
constexpr const char* kTopMark = "###-top-###";
constexpr const char* kBottomMark = "###-bottom-###";
constexpr int kBigStep = 45;

enum Unit { LINE, PAGE, BIG_LINE, COLUMN, BIG_COLUMN, FIRST, LAST };

// One scroll command: the BIOS scan code, the unit moved by, and the direction, which is 0 for the
// jumps to either end.
struct Move {
    int scan;
    Unit unit;
    int sign;
};

constexpr Move kMoves[] = {
    {72, LINE, -1},        {80, LINE, 1},         // Up, Down
    {73, PAGE, -1},        {81, PAGE, 1},         // PgUp, PgDn
    {132, BIG_LINE, -1},   {118, BIG_LINE, 1},    // Ctrl-PgUp, Ctrl-PgDn
    {75, COLUMN, -1},      {77, COLUMN, 1},       // Left, Right
    {115, BIG_COLUMN, -1}, {116, BIG_COLUMN, 1},  // Ctrl-Left, Ctrl-Right
    {71, FIRST, 0},        {79, LAST, 0},         // Home, End
};

const Move* find_move(int scan) {
    for (const Move& m : kMoves)
        if (m.scan == scan) return &m;
    return nullptr;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
int max_of(int a, int b) {
    return a > b ? a : b;
}
int min_of(int a, int b) {
    return a < b ? a : b;
}

// Highest first line that still fills the window: the bottom marker on its last row.
int last_top(const MFILE* mf, int rows) {
    return max_of(-1, mf->count + 1 - rows);
}

// Blanks the row before writing, so a line that ends left of column from leaves an empty row and
// no remains of the previous view.
void draw_text(WINDOW* w, int row, const char* text, int from) {
    int len = static_cast<int>(strlen(text));
    int top = wn_in_top(w), left = wn_in_left(w), cols = wn_in_cols(w);
    wn_fill_row(top + row, left, cols, w->attr);
    for (int c = 0; c < cols && from + c < len; ++c)
        wn_put(top + row, left + c, static_cast<uint8_t>(text[from + c]), w->attr);
}

// The document position of w's cursor, moved by one command.
struct Spot {
    int line, col;
};

Spot moved(const Move& m, int count, Spot at, MFILE* mf, int rows) {
    switch (m.unit) {
        case LINE:
            at.line += m.sign * count;
            break;
        case PAGE:
            at.line += m.sign * rows * count;
            break;
        case BIG_LINE:
            at.line += m.sign * kBigStep * count;
            break;
        case COLUMN:
            at.col += m.sign * count;
            break;
        case BIG_COLUMN:
            at.col += m.sign * kBigStep * count;
            break;
        case FIRST:
            at = {-1, 0};
            break;
        case LAST:
            at = {mf->count, 0};
            break;
    }
    // Both markers can be reached by the cursor. The column is bounded by the file's width, not by
    // the length of the line, so the cursor may stand past a line's end.
    at.line = clamp(at.line, -1, mf->count);
    at.col = clamp(at.col, 0, max_of(mf->width - 1, 0));
    return at;
}

// A page (and a big step of lines) moves the view with the cursor, never
// back past where it stands.
void page_view(const Move& m, int count, MFILE* mf, int rows) {
    if (m.unit != PAGE && m.unit != BIG_LINE) return;
    int n = (m.unit == PAGE ? rows : kBigStep) * count;
    // With 100 lines in 20 rows the last top is 81, so PgDn from top 70 stops at 81 instead of 90.
    if (m.sign < 0)
        mf->top = max_of(mf->top - n, -1);
    else if (mf->top < last_top(mf, rows))
        mf->top = min_of(mf->top + n, last_top(mf, rows));
}

void follow_view(Spot at, MFILE* mf, int rows, int cols) {
    if (at.line < mf->top) mf->top = at.line;
    if (at.line > mf->top + rows - 1) mf->top = at.line - rows + 1;
    if (at.col < mf->left) mf->left = at.col;
    if (at.col > mf->left + cols - 1) mf->left = at.col - cols + 1;
}

int step_of(Unit u, int rows) {
    switch (u) {
        case PAGE:
            return rows;
        case BIG_LINE:
        case BIG_COLUMN:
            return kBigStep;
        default:
            return 1;
    }
}

// The viewer scrolls the view itself: its cursor is usually hidden.
bool scroll_view(int16_t key, MFILE* mf, int rows, int cols) {
    // Key codes of non-character keys are minus the scan code, so PgDn, -81, looks up 81.
    const Move* m = find_move(-key);
    if (!m) return false;
    int top = mf->top, left = mf->left;
    int n = step_of(m->unit, rows);
    switch (m->unit) {
        case LINE:
        case PAGE:
        case BIG_LINE:
            if (m->sign < 0)
                mf->top = max_of(top - n, -1);
            else if (top < last_top(mf, rows))
                mf->top = min_of(top + n, last_top(mf, rows));
            break;
        case COLUMN:
        case BIG_COLUMN:
            // With a widest line of 100 in 80 columns the view stops at 20. A view already placed
            // farther right is not pulled back by Right; it just stays.
            mf->left = clamp(left + m->sign * n, 0, max_of(left, mf->widest - cols));
            break;
        case FIRST:
            mf->top = -1;
            mf->left = 0;
            break;
        case LAST:
            // The larger of the two, so End never moves a view up that already stands below the
            // last full one.
            mf->top = max_of(top, last_top(mf, rows));
            mf->left = 0;
            break;
    }
    return mf->top != top || mf->left != left;
}

}  // namespace

int pl_mfwn(int line, int col, MFILE* mf) {
    if (!mf) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    // Only the lower bounds are kept here; a view past the end is allowed, and v_mf draws blank
    // rows for it.
    mf->top = line < -1 ? -1 : line;
    mf->left = col < 0 ? 0 : col;
    return 0;
}

int pl_mfwn(int line, int col, WINDOW* w) {
    if (!w || !w->mf) {
        wn_errno = WN_E_NOTSHOWN;
        return WN_E_NOTSHOWN;
    }
    w->crow = 0;
    w->ccol = 0;
    return pl_mfwn(line, col, w->mf);
}

int v_mf(WINDOW* w) {
    if (!w || !w->mf) {
        wn_errno = WN_E_NOTSHOWN;
        return WN_E_NOTSHOWN;
    }
    if (!w->shown && !set_wn(w)) return wn_errno;
    MFILE* mf = w->mf;
    if (mf->top < -1) mf->top = -1;
    for (int r = 0; r < wn_in_rows(w); ++r) {
        int line = mf->top + r;
        if (line == -1)
            draw_text(w, r, kTopMark, 0);
        else if (line >= 0 && line < mf->count)
            draw_text(w, r, mf->line(line), mf->left);
        else
            draw_text(w, r, line == mf->count ? kBottomMark : "", 0);
    }
    pl_csr(w);
    pc_touch();
    return 0;
}

int k_vcom(int scan, int count, WINDOW* w) {
    const Move* m = find_move(scan);
    if (!m || !w || !w->mf) {
        wn_bell();
        return 0;
    }
    MFILE* mf = w->mf;
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    if (rows == 0 || cols == 0) return 0;
    if (count < 1) count = 1;
    if (mf->top < -1) mf->top = -1;
    // The window's cursor may stand one row past the last after writing; it must be inside before
    // it is turned into a place in the text.
    w->crow = clamp(w->crow, 0, rows - 1);
    w->ccol = clamp(w->ccol, 0, cols - 1);
    int top = mf->top, left = mf->left;
    Spot at = moved(*m, count, {top + w->crow, left + w->ccol}, mf, rows);
    // The page moves the view first, then follow_view corrects it where the cursor would still
    // fall outside. Only after both is the cursor made relative to the new top and left.
    page_view(*m, count, mf, rows);
    follow_view(at, mf, rows, cols);
    w->crow = at.line - mf->top;
    w->ccol = at.col - mf->left;
    pl_csr(w);
    return mf->top != top || mf->left != left;
}

int vs_mf(int16_t exit_key, WINDOW* w, MFILE* mf) {
    if (!w) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    // The file stays attached to the window after the viewer ends.
    if (mf) w->mf = mf;
    if (int err = v_mf(w)) return err;
    for (;;) {
        int16_t k = wn_key();
        // Tested before scrolling, so a scroll key given as exit_key ends the viewer.
        if (k == exit_key || k == K_BREAK) break;
        if (k < 0 && scroll_view(k, w->mf, wn_in_rows(w), wn_in_cols(w))) v_mf(w);
    }
    // The window is removed even if the caller had shown it beforehand.
    unset_wn(w);
    return 0;
}
