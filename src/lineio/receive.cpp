// The receive path: every byte from the line on its way to the receive
// window, and prt_ch, the character display shared with the transmit echo.
#include <cstring>

#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

char rx_line[kRxLineCap + 1];
int16_t rx_cnt = 0;
int16_t rx_replying = 0;

namespace {

// ---------------------------------------------------------------- prt_ch

int last_row(const WINDOW* w) {
    return wn_in_rows(w) - 1;
}
int last_col(const WINDOW* w) {
    return wn_in_cols(w) - 1;
}
int at_most(int v, int hi) {
    return v > hi ? hi : v;
}
int at_least(int v, int lo) {
    return v < lo ? lo : v;
}

void scroll_up(WINDOW* w) {
    mv_rws(1, WN_UP, w);
    mv_cs(last_row(w), 0, w);
}

void new_row(WINDOW* w) {
    rc_flush();
    if (w->crow >= last_row(w))
        scroll_up(w);
    else
        mv_cs(w->crow + 1, 0, w);
}

void back_space(WINDOW* w) {
    if (w->ccol <= 0) return;
    mv_cs(w->crow, w->ccol - 1, w);
    v_ch(' ', w);
    mv_cs(w->crow, w->ccol - 1, w);
}

void tab_right(WINDOW* w) {
    mv_cs(w->crow, at_most(w->ccol + 8, last_col(w)), w);
}
void tab_left(WINDOW* w) {
    mv_cs(w->crow, at_least(w->ccol - 8, 0), w);
}
void csr_left(WINDOW* w) {
    mv_cs(w->crow, at_least(w->ccol - 1, 0), w);
}
void csr_right(WINDOW* w) {
    mv_cs(w->crow, at_most(w->ccol + 1, last_col(w)), w);
}
void csr_up(WINDOW* w) {
    mv_cs(at_least(w->crow - 1, 0), w->ccol, w);
}
void csr_down(WINDOW* w) {
    mv_cs(at_most(w->crow + 1, last_row(w)), w->ccol, w);
}
void csr_home(WINDOW* w) {
    mv_cs(0, 0, w);
}
// The last row of the transmit window, which End is meant for.
void csr_end(WINDOW* w) {
    mv_cs(tx_last(), 0, w);
}

void clear_all(WINDOW* w) {
    cl_wn(w);
    mv_csr(0, 0, w);
}

struct Edit {
    int code;
    int buffer_only;  // 1: only in mode 3, the transmit window as an editor
    void (*act)(WINDOW* w);
};

constexpr Edit kEdits[] = {
    {K_CR, 0, new_row},    {K_BS, 0, back_space},   {K_TAB, 1, tab_right},   {K_SHTAB, 1, tab_left},
    {K_LEFT, 0, csr_left}, {K_RIGHT, 0, csr_right}, {K_UP, 0, csr_up},       {K_DOWN, 0, csr_down},
    {K_HOME, 1, csr_home}, {K_END, 1, csr_end},     {K_CHOME, 0, clear_all},
};

const Edit* find_edit(int c) {
    for (const Edit& e : kEdits)
        if (e.code == c) return &e;
    return nullptr;
}

void rc_add(int c) {
    if (rc_cnt >= kRcLineCap) return;
    rc_line[rc_cnt++] = static_cast<char>(c);
    rc_line[rc_cnt] = '\0';
}

// Received characters go out in the highlight attribute, or, without
// highlighting, control characters are not shown at all.
bool write_ch(WINDOW* w, int c, int mode) {
    if (mode != kPrtRx) {
        v_ch(c, w);
        return true;
    }
    if (cfg.rx_hilite == 1) {
        w->attr = static_cast<uint8_t>(cfg.hilite_attr);
        v_ch(c, w);
        w->attr = static_cast<uint8_t>(cfg.rx_attr);
        return true;
    }
    if (c <= 31) return false;
    v_ch(c, w);
    return true;
}

void show_ch(WINDOW* w, int c, int mode) {
    rc_add(c);
    if (!write_ch(w, c, mode)) return;
    if (w->crow > last_row(w)) {
        scroll_up(w);
        rc_flush();
    }
}

// ---------------------------------------------------------------- displ_rx

void rx_empty() {
    str_fill(rx_line, kRxLineCap, 0);
    rx_cnt = 0;
}

void rx_add(int c) {
    rx_line[rx_cnt++] = static_cast<char>(c);
    rx_line[rx_cnt] = '\0';
}

void place_csr(WINDOW* tx, WINDOW* rx) {
    pl_csr(split_on == 1 ? tx : rx);
}

bool alert_in(int16_t on, const char* text) {
    return on == 1 && str_find(text, rx_line) >= 0;
}

struct Hits {
    bool a1, a2, a3;
    bool any() const { return a1 || a2 || a3; }
};

// The alerts a line end raises on rx_line as it stands.
Hits line_hits() {
    return {alert_in(cfg.alert1_on, cfg.alert1_text),
            rx_replying == 0 && alert_in(cfg.alert2_on, cfg.alert2_text),
            alert_in(cfg.alert3_on, cfg.alert3_text)};
}

// The alerts a carriage return arriving now would raise: rx_line with the
// carriage return when there is room for it, as the line end tests it.
Hits hits_at_cr() {
    if (rx_cnt >= kRxLineMax) return line_hits();
    rx_line[rx_cnt] = static_cast<char>(K_CR);
    Hits h = line_hits();
    rx_line[rx_cnt] = '\0';
    return h;
}

// The reply macro plays with the line already emptied, and a line ending
// inside the reply cannot start it again, so a remote that echoes the reply
// cannot drive it into itself.
void reply() {
    rx_replying = 1;
    find_mac(kMacReply);
    play_mac(0);
    rx_replying = 0;
}

// The three alerts are decided on the line as it stands; the line is then
// emptied before any of them runs, since the alert-2 reply shows the bytes
// that arrive while it plays through this same path.
void line_end(const Hits& h) {
    lg_putc('\n');
    rx_empty();
    if (h.a1) alarm(kAlarmAlert1);
    if (h.a2) {
        alarm(kAlarmAlert2);
        reply();
    }
    if (h.a3) alarm(kAlarmAlert3);
}

// A space beyond the word-wrap point ends the line.
int wrapped(int c, const WINDOW* rx) {
    return cfg.wrap_col != 0 && rx->ccol > cfg.wrap_col && c == ' ' ? K_CR : c;
}

// Steps 3 to 8 of a byte that is shown: wrap, rx_line, the window, the disk
// log, a backspace taking back. Returns the byte as it was shown.
int rx_show(int c, WINDOW* rx) {
    c = wrapped(c, rx);
    if (rx_cnt < kRxLineMax) rx_add(c);
    prt_ch(rx, c, kPrtRx);
    lg_putc(c);
    if (c == K_BS && rx_cnt != 0) rx_line[--rx_cnt] = '\0';
    return c;
}

bool dropped(int c) {
    return c < 8 || c == '\n';
}

// How many bytes from s go straight into the receive window's cells: the
// printable characters up to the end of the cursor's row, none of them a
// space that the word wrap turns into a line end.
int plain_span(const uint8_t* s, int n, const WINDOW* rx) {
    int rows = wn_in_rows(rx), cols = wn_in_cols(rx);
    if (rx->crow < 0 || rx->crow >= rows || rx->ccol < 0 || rx->ccol >= cols) return 0;
    int most = n < cols - rx->ccol ? n : cols - rx->ccol;
    int k = 0;
    // A space is a line end only from the column after the wrap point on.
    int wrap = cfg.wrap_col, plain = wrap == 0 ? most : wrap + 1 - rx->ccol;
    if (plain > most) plain = most;
    // Eight at a time: a byte below 20h borrows into its top bit, one from
    // 80h up has it set already.
    constexpr uint64_t kSpaces = 0x2020202020202020ULL, kTops = 0x8080808080808080ULL;
    for (uint64_t x; k + 8 <= plain; k += 8) {
        std::memcpy(&x, s + k, 8);
        if (((x - kSpaces) | x) & kTops) break;
    }
    while (k < plain && static_cast<uint8_t>(s[k] - ' ') < 0x80 - ' ') ++k;
    if (k < plain) return k;
    for (; k < most; ++k) {
        uint8_t b = s[k];
        if (b <= ' ' || b >= 0x80) break;
    }
    return k;
}

void append(char* line, int16_t* cnt, int max, const uint8_t* s, int k) {
    int take = max - *cnt < k ? max - *cnt : k;
    if (take <= 0) return;
    std::memcpy(line + *cnt, s, static_cast<size_t>(take));
    *cnt = static_cast<int16_t>(*cnt + take);
    line[*cnt] = '\0';
}

// A plain span as its bytes would go through rx_show one by one; only its
// last byte can reach the end of the row, so the row's scroll and the recall
// line's hand-over come after all of it, as they would.
void show_span(const uint8_t* s, int k, WINDOW* rx) {
    append(rx_line, &rx_cnt, kRxLineMax, s, k);
    append(rc_line, &rc_cnt, kRcLineCap, s, k);
    if (cfg.rx_hilite == 1) {
        rx->attr = static_cast<uint8_t>(cfg.hilite_attr);
        v_run(s, k, rx);
        rx->attr = static_cast<uint8_t>(cfg.rx_attr);
    } else {
        v_run(s, k, rx);
    }
    if (rx->crow > last_row(rx)) {
        scroll_up(rx);
        rc_flush();
    }
    lg_write(s, k);
}

}  // namespace

void prt_ch(WINDOW* w, int c, int mode) {
    if (!w || wn_in_rows(w) == 0 || wn_in_cols(w) == 0) return;
    if (const Edit* e = find_edit(c)) {
        if (!e->buffer_only || mode == kPrtBuf) e->act(w);
        return;
    }
    if (c >= 0 && c <= 255) show_ch(w, c, mode);
}

int displ_rx(int c, WINDOW* tx, WINDOW* rx) {
    if (scr_shown == 0) return 0;
    if (dropped(c)) return 0;
    // Nothing between the display and the line end looks at the hardware
    // cursor, so it is placed once per byte, and before the alerts only
    // when they may run.
    if (rx_show(c, rx) == K_CR) {
        place_csr(tx, rx);
        line_end(line_hits());
    }
    place_csr(tx, rx);
    return 0;
}

int displ_run(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx) {
    if (n <= 0) return 0;
    if (scr_shown == 0) return n;
    int i = 0;
    bool shown = false;
    while (i < n) {
        int k = plain_span(s + i, n - i, rx);
        if (k > 0) {
            show_span(s + i, k, rx);
            i += k;
            shown = true;
            continue;
        }
        int c = static_cast<int8_t>(s[i]);
        if (dropped(c)) {
            ++i;
            continue;
        }
        Hits h{};
        if (wrapped(c, rx) == K_CR) {
            h = hits_at_cr();
            if (h.any()) break;
        }
        shown = true;
        if (rx_show(c, rx) == K_CR) {
            place_csr(tx, rx);
            line_end(h);
        }
        ++i;
    }
    if (shown) place_csr(tx, rx);
    return i;
}

int rx_take(WINDOW* tx, WINDOW* rx, int print) {
    uint8_t buf[kRxRun];
    int n = com_read(cfg.port, buf, kRxRun);
    if (n == kComRxEmpty || n == kComNotOpen) return -1;
    if (n < 0) {
        err_win(kErrReceive, n, cfg.mac_err);
        return -2;
    }
    // The printer log follows the display byte for byte.
    for (int done = 0; done < n;) {
        int step = print ? 1 : n - done;
        int k = displ_run(buf + done, step, tx, rx);
        for (int i = 0; print && i < k; ++i) prt_rxch(buf[done + i]);
        done += k;
        if (k == step) continue;
        // An alert's line end: its reply reads the line, so what came after
        // goes back there first.
        com_unread(cfg.port, buf + done + 1, n - done - 1);
        displ_rx(static_cast<int8_t>(buf[done]), tx, rx);
        if (print) prt_rxch(buf[done]);
        return done + 1;
    }
    return n;
}

// com_getc answers an empty ring (or a port not open) exactly as the
// receive-buffer test would, so the test is left out: on a flood it would
// take the ring's lock a second time for every byte.
int rx_poll(WINDOW* tx, WINDOW* rx) {
    int b = com_getc(cfg.port);
    if (b == kComRxEmpty || b == kComNotOpen) return -1;
    if (b < 0) {
        err_win(kErrReceive, b, cfg.mac_err);
        return -2;
    }
    displ_rx(static_cast<int8_t>(b), tx, rx);
    return b;
}
