// The terminfo entry of the terminal: loading it, its strings, parameters
// and padding. term.h defines a macro for every capability name, so it is
// included here only, and after the headers whose names it would rewrite.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/host_terminal.h"
// clang-format off
#include <term.h>
// clang-format on

namespace {

TtyOut* g_tputs_out = nullptr;  // where tputs' byte callback puts its bytes

int tputs_byte(int c) {
    char b = static_cast<char>(c);
    tty_put(*g_tputs_out, &b, 1);
    return c;
}

int term_num(const char* name) {
    int v = tigetnum(name);
    return v < 0 ? 0 : v;
}

bool term_flag(const char* name) {
    return tigetflag(name) > 0;
}

}  // namespace

int term_setup(int fd, char* err, size_t n) {
    const char* term = getenv("TERM");
    if (term == nullptr || *term == '\0') {
        snprintf(err, n,
                 "TERM is not set: set it to the terminal's type (for example xterm-256color)");
        return -1;
    }
    int status = 0;
    if (setupterm(term, fd, &status) == 0) return 0;
    if (status == 0) {
        snprintf(err, n,
                 "TERM=%s is not in the terminfo database: set TERM to the terminal's type "
                 "(for example xterm-256color) or install ncurses-term",
                 term);
    } else {
        snprintf(err, n, "the terminfo database could not be read for TERM=%s", term);
    }
    return -1;
}

const char* term_str(const char* name) {
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
    return s;
}

const char* term_param(const char* cap, int a, int b) {
    if (cap == nullptr) return nullptr;
    return tiparm(cap, a, b);
}

void tty_cap(TtyOut& o, const char* cap) {
    if (cap == nullptr) return;
    g_tputs_out = &o;
    tputs(cap, 1, tputs_byte);
    g_tputs_out = nullptr;
}

void term_caps_load(TermCaps& c) {
    c.cup = term_str("cup");
    c.clear = term_str("clear");
    c.sgr0 = term_str("sgr0");
    c.setaf = term_str("setaf");
    c.setab = term_str("setab");
    c.bold = term_str("bold");
    c.rev = term_str("rev");
    c.civis = term_str("civis");
    c.cnorm = term_str("cnorm");
    c.smcup = term_str("smcup");
    c.rmcup = term_str("rmcup");
    c.smkx = term_str("smkx");
    c.rmkx = term_str("rmkx");
    c.ss = term_str("Ss");
    c.se = term_str("Se");
    c.bel = term_str("bel");
    c.smam = term_str("smam");
    c.rmam = term_str("rmam");
    c.colors = (c.setaf && c.setab) ? term_num("colors") : 0;
    if (c.colors < 8) c.colors = 0;
    c.am = term_flag("am");
    c.xenl = term_flag("xenl");
}
