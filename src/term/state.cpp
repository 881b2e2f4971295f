// The four main windows and the live state of the terminal.
#include "term/term.h"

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

WINDOW* act_wn() {
    return split_on ? &tx_wn : &rx_wn;
}

void csr_back() {
    pl_csr(act_wn());
}
