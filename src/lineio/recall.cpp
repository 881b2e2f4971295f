// The recall buffer: the most recent lines that went over the screen, the
// recall line being assembled, and the recall window with its keys.
#include <cstring>

#include "lineio/lineio.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

MFILE* rc_mf = nullptr;
char rc_line[kRcLineCap + 1];
int16_t rc_cnt = 0;

namespace {

constexpr const char* kRcTitle = " Recall        F1/Save   F7/Clear Buffer         ESC/Return ";
constexpr const char* kRcFile = "recall.tlr";
constexpr int kViewLines = 20;
constexpr int kSameMax = 100;

void rc_empty() {
    str_fill(rc_line, kRcLineCap, 0);
    rc_cnt = 0;
}

// The next key, with up to 100 identical keys waiting right behind it taken
// away too, so that a held key moves the view once per read. The wait is the
// modal windows' own: a Ctrl-Break is left in the buffer for the main loop,
// and bytes waiting unread in the receive ring do not keep it awake.
int view_key() {
    int k = md_key();
    if (k == K_BREAK) return k;
    for (int n = 0; n < kSameMax && ki_chk() == k; ++n) ki();
    return k;
}

void rc_clear(WINDOW* w, MFILE* mf) {
    mf_clr(mf);
    cl_wn(w);
    pl_mfwn(0, 0, mf);
}

}  // namespace

// The kit's delete moves the count down with the lines, so the new line goes
// in at the count it leaves.
int add_line(const char* text, MFILE* mf) {
    if (!mf || !text) return 0;
    if (!std::strchr(text, '\n')) return mf_add(text, std::strlen(text), mf);
    if (mf->count >= mf->cap && !mf_scrl(1, WN_UP, 0, mf)) return 0;
    return mf_rwrpl(text, mf->count, mf);
}

void rc_flush() {
    add_line(rc_line, rc_mf);
    rc_empty();
}

void line_reset() {
    str_fill(rx_line, kRxLineCap, 0);
    rx_cnt = 0;
    str_fill(tx_line, kTxLineCap, 0);
    tx_cnt = 0;
    rc_empty();
    rx_forget();
}

void do_recall() {
    if (!rc_mf) return;
    rc_wn.mf = rc_mf;
    title_wn(&rc_wn, kRcTitle, 1);
    rc_wn.opts |= WN_SAVE;
    pl_mfwn(rc_mf->count - kViewLines, 0, rc_mf);
    rc_view(K_ESC, &rc_wn, rc_mf);
    rc_wn.opts &= ~WN_SAVE;
}

void rc_view(int exit_key, WINDOW* w, MFILE* mf) {
    if (!w || !mf) return;
    w->mf = mf;
    if (v_mf(w) != 0) return;
    for (;;) {
        int k = view_key();
        if (k == exit_key || k == K_BREAK) break;
        if (k == K_F1) mf_wr(kRcFile, "a", mf);
        if (k == K_F7) rc_clear(w, mf);
        if (k < 0 && k_vcom(-k, 1, w)) v_mf(w);
    }
    unset_wn(w);
}
