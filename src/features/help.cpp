// The help viewer over talvorn.hlp.
#include "features/features.h"
#include "term/settings.h"
#include "term/term.h"

namespace {

constexpr int kHelpLines = 80;
constexpr int kHelpWidth = 80;

}  // namespace

void show_help() {
    csr_hide();
    MFILE* mf = mf_def("talvorn.hlp", kHelpLines, kHelpWidth);
    WINDOW w;
    defs_wn(&w, 0, 38, 10, 42, WN_DOUBLE);
    w.attr = w.battr = 0x05;
    title_wn(&w, " Help File - press ESC to leave ", 0);
    // A null mf and a failed load share this exit; testing mf first keeps mf_rd from a null
    // pointer.
    if (!mf || mf_rd(mf) != 0) {
        free_mem(mf);
        err_win(kErrFile, 1, cfg.mac_err);
        csr_show();
        return;
    }
    vs_mf(K_ESC, &w, mf);
    // Detached before mf is freed below, so that w keeps no dangling pointer.
    w.mf = nullptr;
    mf_clr(mf);
    free_mem(mf);
    csr_show();
}
