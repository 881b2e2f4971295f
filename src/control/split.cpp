// The split screen: a shorter receive window over a transmit window, or one
// receive window, refilled from the recall buffer at each switch.
#include "control/control.h"
#include "lineio/lineio.h"
#include "term/settings.h"

namespace {

constexpr int kLastRow = kMainRows - 1;

void new_row(WINDOW* w) {
    int last = wn_in_rows(w) - 1;
    if (w->crow > last) {
        // Past the last row: that row has to come in before the next one.
        mv_rws(1, WN_UP, w);
        mv_cs(last, 0, w);
    }
    if (w->crow >= last) {
        mv_rws(1, WN_UP, w);
        mv_cs(last, 0, w);
    } else {
        mv_cs(w->crow + 1, 0, w);
    }
}

// A line that just filled its last row has already moved the cursor to the
// next one; only a line that did not gets a line end of its own.
void put_line(WINDOW* w, const char* text) {
    v_st(text, w);
    int len = 0;
    while (text[len]) ++len;
    int width = wn_in_cols(w);
    if (len == 0 || width <= 0 || len % width != 0) new_row(w);
}

// The newest `rows` lines of the recall buffer, oldest first.
void refill(WINDOW* w, int rows) {
    if (!rc_mf) return;
    int n = rc_mf->count;
    for (int i = n - rows < 0 ? 0 : n - rows; i < n; ++i) {
        const char* line = mf_rwp(i, rc_mf);
        if (!line) break;
        put_line(w, line);
    }
}

void split() {
    tx_define();
    unset_wn(&rx_wn);
    mod_wn(0, 0, cfg.split_row, kCols, &rx_wn);
    set_wn(&rx_wn);
    split_on = 1;
    refill(&rx_wn, cfg.split_row);
    set_wn(&tx_wn);
}

void join() {
    unset_wn(&tx_wn);
    unset_wn(&rx_wn);
    mod_wn(0, 0, kLastRow + 1, kCols, &rx_wn);
    set_wn(&rx_wn);
    refill(&rx_wn, kLastRow);
    split_on = 0;
}

}  // namespace

void ss_toggle() {
    if (split_on)
        join();
    else
        split();
    v_st(rc_line, &rx_wn);
    up_status(&fk_wn);
    csr_back();
}
