// The screen text of a window's rectangle, copied to a file or the printer.
#include <strings.h>

#include "platform/window/wn_local.h"

namespace {

bool is_printer(const char* name) {
    static const char* const kNames[] = {"PRN", "PRN:", "LPT1", "LPT1:"};
    for (const char* n : kNames)
        if (strcasecmp(name, n) == 0) return true;
    return false;
}

bool write_row(const WINDOW* w, int r, DFile* f) {
    uint8_t line[4 * kCols + 1];
    int n = 0;
    for (int c = 0; c < w->cols && c < kCols; ++c) {
        uint8_t ch = wn_get_ch(w->row + r, w->col + c);
        if (ch == 0) ch = ' ';
        if (wn_file_form)
            n += wn_file_form(ch, line + n);
        else
            line[n++] = ch;
    }
    line[n++] = '\n';
    return dos_fwrite(line, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
}

}  // namespace

WnFileForm wn_file_form = nullptr;

int copy_wc(WINDOW* w, const char* name) {
    if (!w || !name || !name[0]) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    // Text mode gives files their CR LF; the printer gets the bare LF and is
    // appended to, as a device is never replaced.
    DFile* f = dos_fopen(name, is_printer(name) ? "ab" : "w");
    if (!f) {
        wn_errno = WN_E_OPEN;
        return WN_E_OPEN;
    }
    bool ok = true;
    for (int r = 0; r < w->rows && ok; ++r) ok = write_row(w, r, f);
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) {
        wn_errno = WN_E_IO;
        return WN_E_IO;
    }
    return 0;
}
