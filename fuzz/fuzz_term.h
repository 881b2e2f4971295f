// The terminal of the fuzz targets of the line side: the program's own
// windows and state on the headless PC, built and put away as start-up and
// shutdown do, and the part of the screen the remote must never reach.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "control/control.h"
#include "fuzz_common.h"
#include "lineio/lineio.h"
#include "main_windows.h"
#include "platform/window/window.h"
#include "term/settings.h"
#include "term/term.h"

namespace fuzz {

constexpr uint16_t kEscWord = 0x011B;  // the ESC key's BIOS key word

// The main windows and the recall buffer for cfg as it stands; the receive
// window shown with the level-1 labels, split when split is set. Every
// modal window is closed with ESC at once.
inline void term_up(bool split) {
    windows_blank();
    if (screen_up() != 0) abort();
    if (split) ss_toggle();
    md_idle = [] { kbd_push(kEscWord); };
}

inline void term_down() {
    md_idle = nullptr;
    if (split_on) ss_toggle();
    windows_down();
}

// The status field (the function-key window's row 1 from column 70): the
// program rewrites it as its state changes.
constexpr int kStatusRow = 1;
constexpr int kStatusCol = 70;

// The screen outside the insides of the receive and transmit windows and
// the status field.
inline std::string frame_cells() {
    std::string s;
    const Video& v = pc_vid();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            bool inside = r == fk_wn.row + kStatusRow && c >= fk_wn.col + kStatusCol;
            for (const WINDOW* w : {&rx_wn, &tx_wn})
                if (w->shown && r > w->row && r < w->row + w->rows - 1 && c > w->col &&
                    c < w->col + w->cols - 1)
                    inside = true;
            if (!inside) {
                s += static_cast<char>(v.ch[r][c]);
                s += static_cast<char>(v.at[r][c]);
            }
        }
    return s;
}

}  // namespace fuzz
