// A window's text, as the screen shows it, to the printer.
#include "control/control.h"
#include "lineio/decode.h"
#include "lineio/lineio.h"
#include "term/settings.h"

void rx_print(WINDOW* w) {
    int crow = w->crow, ccol = w->ccol;
    int rows = wn_in_rows(w), cols = wn_in_cols(w);
    DFile* prn = dos_fopen("PRN", "wb");
    int failed = prn == nullptr;
    for (int r = 0; prn && r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            mv_cs(r, c, w);
            uint8_t form[4];
            int n = 1;
            form[0] = static_cast<uint8_t>(vo_ch(w));
            // In the UTF-8 display the printer gets UTF-8 as the files do.
            if (disp_mode & kDispUtf8) n = cp437_utf8(form[0], form, 1);
            if (dos_fwrite(form, 1, static_cast<size_t>(n), prn) != static_cast<size_t>(n))
                failed = 1;
        }
        if (dos_fputs("\r\n", prn) < 0) failed = 1;
    }
    if (prn && dos_fclose(prn) != 0) failed = 1;
    // The cursor may stand past the last row (the next character scrolls);
    // mv_cs would pull it back inside, so the place is put back as it was.
    w->crow = crow;
    w->ccol = ccol;
    if (failed) err_win(kErrPrinter, -1, cfg.mac_err);
}
