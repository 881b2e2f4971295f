// The DOS shell: the command processor on the whole screen, the terminal's
// windows rebuilt empty at level 1 when it ends.
#include <cerrno>
#include <string>

#include "features/features.h"
#include "services/services.h"
#include "term/term.h"

namespace {

constexpr size_t kPathCap = 79;  // the command processor's path buffer, less its terminator

void put_away() {
    csr_hide();
    if (split_on) unset_wn(&tx_wn);
    unset_wn(&rx_wn);
    unset_wn(&fk_wn);
    csr_goto(0, 0);
    cls();
}

void rebuild() {
    cls();
    if (split_on) set_wn(&tx_wn);
    set_wn(&rx_wn);
    csr_show();
    set_wn(&fk_wn);
    keys_lev1(&fk_wn);
    level = 1;
}

void start_failed(int err) {
    char num[18];
    pc_con_puts("Error #");
    pc_con_puts(itos(num, sizeof num, static_cast<int16_t>(err), 10));
    pc_con_puts(" in DOS shell call\n  Press any key\n");
    md_flush();
    md_key();
}

}  // namespace

int dos_shell() {
    put_away();
    pc_con_puts("When finished, type EXIT at DOS prompt to return to Talvorn\n");
    // A path that does not fit its buffer is not cut down to another program.
    int rc = 0;
    if (pc_comspec().size() > kPathCap) {
        start_failed(ENAMETOOLONG);
        rc = -1;
    } else if (pc_exec("") < 0) {
        start_failed(errno);
        rc = -1;
    }
    rebuild();
    return rc;
}
