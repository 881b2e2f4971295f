// The four main windows and the live state of the terminal.
#include <cstring>

#include "control/control.h"
#include "lineio/lineio.h"

WINDOW rx_wn;
WINDOW tx_wn;
WINDOW fk_wn;
WINDOW rc_wn;

int16_t level = 1;
int16_t split_on = 0;
int16_t scr_shown = 1;
int16_t mac_busy = 0;
char line_macro[kLineMacCap + 1] = "";
int16_t blank_min = 0;

void term_reset() {
    level = 1;
    split_on = 0;
    scr_shown = 1;
    mac_busy = 0;
    std::memset(line_macro, 0, sizeof line_macro);
    blank_min = 0;
    cfg.mac_err = 0;
    line_reset();
    rx_replying = 0;
    // start_up calls this after port_ctl, and only when that did not return 1; with port_err at 0,
    // a later screen failure takes shut_down's plain exit.
    port_err = 0;
    std::memset(mac_buf, 0, sizeof mac_buf);
    md_idle = nullptr;
    // The file is closed before its pointer is cleared, while the handle is still known.
    if (log_fp) dos_fclose(log_fp);
    log_fp = nullptr;
}

WINDOW* act_wn() {
    return split_on ? &tx_wn : &rx_wn;
}

void csr_back() {
    pl_csr(act_wn());
}
