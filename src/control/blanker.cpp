// The display timer's screen blanker.
#include "control/control.h"

void scr_sleep() {
    unset_wn(&rx_wn);
    if (split_on == 1) unset_wn(&tx_wn);
    unset_wn(&fk_wn);
    cls();
    scr_shown = 0;
    csr_hide();
}

void scr_wake() {
    // Must match the labels keys_lev1 writes below, or function keys would act for a level not
    // shown.
    level = 1;
    csr_show();
    set_wn(&fk_wn);
    keys_lev1(&fk_wn);
    set_wn(&rx_wn);
    if (split_on == 1) set_wn(&tx_wn);
    scr_shown = 1;
    csr_back();
}
