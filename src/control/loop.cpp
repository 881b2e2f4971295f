// The main loop and its key map on three levels.
#include <cstring>

#include "control/control.h"
#include "features/features.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"

namespace {

// Woken this long after the blanking minute has begun, so that the clock
// surely shows it.
constexpr int kBlankSlackMs = 20;
constexpr int kBreakTicks = 6;
constexpr int kDel = 0x7F;

constexpr int16_t K_MAC_FIRST = K_AF1 - (kFkeys - 1), K_MAC_LAST = K_SF1;  // Alt-F10 .. Shift-F1

WINDOW* g_tx;
WINDOW* g_rx;

void timer_restart() {
    int16_t minute = 0;
    clk_split(clk_now(), nullptr, nullptr, nullptr, nullptr, &minute, nullptr);
    int m = minute + cfg.timer_min;
    if (m > 59) m -= 60;
    blank_min = static_cast<int16_t>(m);
}

void play(int code, int arg) {
    find_mac(code);
    play_mac(arg);
}

void send_code(int16_t code) {
    int rc = com_putc(cfg.port, code);
    if (rc != 0) err_win(kErrTransmit, rc, cfg.mac_err);
}

// Level 1.
void k_help() {
    show_help();
}
void k_f2() {
    send_code(cfg.f2_code);
}
void k_f3() {
    send_code(cfg.f3_code);
}
void k_stamp() {
    td_stamp(act_wn());
}
void k_f5() {
    send_code(cfg.f5_code);
}
void k_split() {
    ss_toggle();
}
void k_message() {
    message();
    csr_back();
}
void k_macros() {
    select_mac();
    csr_back();
}
void k_recall() {
    do_recall();
    csr_back();
}

// Level 2.
void k_disklog() {
    disk_lg();
    csr_back();
}
void k_prtlog() {
    prt_lg();
}
void k_rxdisc() {
    rx_disc();
    csr_back();
}
void k_rxprint() {
    rx_print(g_rx);
}
void k_txfile() {
    tx_file();
    csr_back();
}
void k_rxfile() {
    rx_file();
    csr_back();
}
void k_clrbuf() {
    mf_clr(rc_mf);
}
void k_toggles() {
    toggles(g_tx, g_rx);
    up_status(&fk_wn);
    csr_back();
}
void k_shell() {
    dos_shell();
    csr_back();
}

using Action = void (*)();

// F1..F10 on levels 1 and 2; level 3 plays the level-3 macros.
constexpr Action kFkeys[2][10] = {
    {k_help, k_f2, k_f3, k_stamp, k_f5, k_split, k_message, k_macros, k_recall, next_level},
    {k_disklog, k_prtlog, k_rxdisc, k_rxprint, k_txfile, k_rxfile, k_clrbuf, k_toggles, k_shell,
     next_level},
};

void fkey(int n) {
    if (level == 3 && n < 9) {
        play(kMacLev3 + n, 0);
        return;
    }
    kFkeys[level == 2 ? 1 : 0][n]();
}

void line_entry() {
    get_data(0, 0, "Macro:", def_pic('X', kLineMacMax), GD_TEXT, line_macro);
    char* cr = std::strchr(line_macro, '\r');
    if (cr) *cr = static_cast<char>(kDel);
    csr_back();
}

// The keys of every level; returns 1 when the loop must end.
int common_key(int16_t k) {
    switch (k) {
        case K_ALT_C:
            dis_copy();
            return 0;
        case K_ALT_X:
            if (do_exit() == 1) return 1;
            csr_back();
            return 0;
        case K_ALT_B:
            com_break(cfg.port, kBreakTicks);
            return 0;
        case K_ALT_R:
            line_entry();
            return 0;
        case K_ALT_P:
            play(kMacLine, 1);
            return 0;
        default:
            send_key(k, g_tx, g_rx);
            return 0;
    }
}

int dispatch(int16_t k) {
    if (k <= K_F1 && k >= K_F10) {
        fkey(K_F1 - k);
        return 0;
    }
    return common_key(k);
}

}  // namespace

int proc_key(WINDOW* tx, WINDOW* rx) {
    // Keys typed before a Ctrl-Break still go out, in order; every modal
    // wait a key opens sees the break behind it (ki_chk).
    int16_t k = ki_next();
    if (k == 0) return 0;
    if (k == K_BREAK) return 1;
    if (cfg.timer_on == 1) {
        timer_restart();
        if (scr_shown == 0) scr_wake();
    }
    k = ki();
    g_tx = tx;
    g_rx = rx;
    if (k >= K_MAC_FIRST && k <= K_MAC_LAST) {
        play(k, 0);
        return 0;
    }
    return dispatch(k);
}

int proc_rx(WINDOW* tx, WINDOW* rx) {
    // The status test costs the ring's lock, so it is made only when a
    // blanked screen has to come back before the bytes are shown.
    if (scr_shown == 0 && com_status(cfg.port, kStRxEmpty) == 0) scr_wake();
    int n = rx_take(tx, rx, cfg.prt_log != 0);
    if (n == -1) return 0;
    return n > 0 ? n : 1;
}

int idle_check() {
    int ev = port_gone();
    if (ev != 0) csr_back();
    if (cfg.timer_on == 1) {
        int16_t minute = 0;
        clk_split(clk_now(), nullptr, nullptr, nullptr, nullptr, &minute, nullptr);
        if (minute == blank_min && scr_shown == 1) scr_sleep();
    }
    return ev != 0;
}

int blank_wait_ms() {
    if (cfg.timer_on != 1 || scr_shown != 1 || blank_min < 0 || blank_min > 59) return -1;
    int16_t minute = 0;
    int16_t second = 0;
    clk_split(clk_now(), nullptr, nullptr, nullptr, nullptr, &minute, &second);
    int minutes = (blank_min - minute + 60) % 60;
    int ms = (minutes * 60 - second) * 1000 - clk_hund * 10 + kBlankSlackMs;
    return ms < 0 ? 0 : ms;
}

void proc_idle() {
    // Keys first: a key that came while the byte was handled is taken before
    // the display timer may blank the screen under it.
    if (ki_chk() != 0) return;
    // The receive test clears the wake-up, so what the I/O thread reported
    // before it (a byte, a lost device) is looked at after it: never slept
    // over. An error window's own waits clear it too: the loop goes round.
    if (com_status(cfg.port, kStRxEmpty) == 0) return;
    if (idle_check() != 0) return;
    // Nothing else is due before the blanking minute: keys, received bytes, a
    // lost or returning device and the signals all wake the sleep.
    if (ki_chk() == 0) pc_wait(blank_wait_ms());
}

void process(WINDOW* tx, WINDOW* rx) {
    std::memset(line_macro, 0, sizeof line_macro);
    line_reset();
    pl_csr(rx);
    timer_restart();
    if (cfg.split_start == 1) ss_toggle();
    for (;;) {
        if (proc_key(tx, rx)) return;
        if (!proc_rx(tx, rx)) proc_idle();
    }
}
