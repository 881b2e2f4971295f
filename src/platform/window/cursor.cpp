// The window cursor and the hardware cursor.
#include "platform/window/wn_local.h"

namespace {

// Where csr_hide found the cursor; kept up to date by placements made while
// it is hidden, so that csr_show brings it back where it was last put.
struct HiddenCursor {
    bool held = false;
    int row = 0, col = 0;
};
HiddenCursor hidden;

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void mv_cs(int row, int col, WINDOW* w) {
    if (!w) return;
    w->crow = clamp(row, 0, wn_in_rows(w) - 1);
    w->ccol = clamp(col, 0, wn_in_cols(w) - 1);
}

void mv_csr(int row, int col, WINDOW* w) {
    mv_cs(row, col, w);
    pl_csr(w);
}

void pl_csr(WINDOW* w) {
    if (!w) return;
    int r = clamp(w->crow, 0, wn_in_rows(w) - 1);
    int c = clamp(w->ccol, 0, wn_in_cols(w) - 1);
    int row = wn_in_top(w) + r, col = wn_in_left(w) + c;
    if (hidden.held) {
        hidden.row = row;
        hidden.col = col;
    }
    // The receive path places the cursor after every byte; mostly it is there.
    const Video& v = pc_vid();
    if (v.crow == row && v.ccol == col) return;
    wn_bios_cursor(row, col);
    pc_touch();
}

void csr_hide() {
    if (!hidden.held) {
        hidden.held = true;
        hidden.row = pc_vid().crow;
        hidden.col = pc_vid().ccol;
    }
    wn_csr_set_visible(false);
    pc_touch();
}

void csr_show() {
    if (hidden.held) {
        wn_bios_cursor(hidden.row, hidden.col);
        hidden.held = false;
    }
    wn_csr_set_visible(true);
    pc_touch();
}
