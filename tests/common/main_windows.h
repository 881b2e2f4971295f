// The program's main windows built and put away around a test or a fuzz
// run, the way start-up and shutdown do; what each caller sets up in
// between (the settings, a split screen, a modal script) stays its own.
//
//   windows_blank   an empty keyboard, a fresh window kit, a clear screen
//   windows_down    the main windows and the recall buffer gone, the live state reset
#pragma once

#include "control/control.h"
#include "lineio/lineio.h"
#include "platform/pc/pc.h"
#include "platform/window/entry.h"
#include "platform/window/window.h"
#include "term/term.h"

// What screen_up starts from.
inline void windows_blank() {
    kbd_clear();
    init_wfd();
    cls();
}

// Removes the windows screen_up showed and frees the recall buffer, then
// resets the live state (which also closes an open disk log) and empties
// the keyboard. The screen keeps what the windows put back.
inline void windows_down() {
    unset_wn(&tx_wn);
    unset_wn(&rx_wn);
    unset_wn(&fk_wn);
    rc_wn.mf = nullptr;
    free_mem(rc_mf);
    rc_mf = nullptr;
    term_reset();
    kbd_clear();
}
