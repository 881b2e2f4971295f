// colorset: asks for a foreground and a background colour number and writes
// "Color On " in that combination at the left of the bottom line, leaving the
// cursor right after it. The terminal keeps the result when the program ends.
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/pc/host_terminal.h"
#include "platform/pc/pc.h"
#include "platform/window/window.h"

namespace {

// What a number that is not given becomes: light grey on black, so the text
// stays readable whatever was typed.
constexpr int kDefaultFg = 7;
constexpr int kDefaultBg = 0;

// One decimal number as "%d" reads it (leading blanks, a sign, figures), held
// in 16 bits. Returns false, leaving *out alone, when there are no figures.
bool read_number(const char*& p, int* out) {
    char* end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
    if (v < INT16_MIN || errno == ERANGE) v = v < 0 ? INT16_MIN : INT16_MAX;
    if (v > INT16_MAX) v = INT16_MAX;
    *out = static_cast<int>(v);
    return true;
}

// The reply in the form "%d,%d"; whatever is missing keeps its default.
void parse_reply(const char* line, int* fg, int* bg) {
    const char* p = line;
    if (!read_number(p, fg) || *p != ',') return;
    ++p;
    read_number(p, bg);
}

}  // namespace

int main() {
    HostTerminalOptions opt;
    opt.alt_screen = false;  // the alternate screen would take the result away at the end
    Host* host = host_terminal_create(opt);
    if (host == nullptr) {
        fprintf(stderr, "colorset: %s\n", host_terminal_error());
        return 1;
    }
    pc_start(host);
    init_wfc();
    vid_mode(3);
    cls();
    pc_con_puts("Enter foreground,background  color numbers ( 1-8)\n");
    char reply[128] = "";
    pc_con_read(reply, sizeof reply);
    int fg = kDefaultFg, bg = kDefaultBg;
    parse_reply(reply, &fg, &bg);
    color_wn(fg, bg, &wn_full);
    mv_cs(wn_scr_rows - 1, 0, &wn_full);
    v_st("Color On ", &wn_full);
    pl_csr(&wn_full);
    pc_stop();
    return 0;
}
