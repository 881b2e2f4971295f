// Keyboard macros: the play buffer, the lookup of a macro by its code, the
// player, and the time/date stamp.
#include <cstring>

#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

char mac_buf[kMacBufCap + 1];
char mac_seen[kSeenMax + 1];
int16_t seen_cnt = 0;

namespace {

const char* start_txt(int) {
    return cfg.start_mac;
}
const char* exit_txt(int) {
    return cfg.exit_mac;
}
const char* lev3_txt(int i) {
    return cfg.lev3_mac[i];
}
const char* reply_txt(int) {
    return cfg.alert2_reply;
}
const char* spare1_txt(int) {
    return cfg.spare_mac1;
}
const char* spare2_txt(int) {
    return cfg.spare_mac2;
}
const char* line_txt(int) {
    return line_macro;
}
const char* shift_txt(int i) {
    return cfg.shift_mac[i];
}
const char* ctrl_txt(int i) {
    return cfg.ctrl_mac[i];
}
const char* alt_txt(int i) {
    return cfg.alt_mac[i];
}

// A run of codes and the slots they name: code first + step * i is slot i.
// The key-code runs count downwards, as the scan codes of F1..F10 rise.
struct Slots {
    int first;
    int count;
    int step;
    const char* (*text)(int i);
};

constexpr Slots kSlots[] = {
    {kMacStart, 1, 1, start_txt}, {kMacExit, 1, 1, exit_txt},     {kMacLev3, 9, 1, lev3_txt},
    {kMacReply, 1, 1, reply_txt}, {kMacSpare1, 1, 1, spare1_txt}, {kMacSpare2, 1, 1, spare2_txt},
    {kMacLine, 1, 1, line_txt},   {K_SF1, kFkeys, -1, shift_txt}, {K_CF1, kFkeys, -1, ctrl_txt},
    {K_AF1, kFkeys, -1, alt_txt},
};

const char* slot_text(int code) {
    for (const Slots& s : kSlots) {
        int i = (code - s.first) * s.step;
        if (i >= 0 && i < s.count) return s.text(i);
    }
    return nullptr;
}

}  // namespace

void seen_clear() {
    memset(mac_seen, 0, sizeof mac_seen);
    seen_cnt = 0;
}

void seen_add(int b) {
    if (seen_cnt == kSeenMax) {
        memmove(mac_seen, mac_seen + 1, kSeenMax - 1);
        --seen_cnt;
    }
    mac_seen[seen_cnt++] = static_cast<char>(b);
    mac_seen[seen_cnt] = '\0';
}

int find_mac(int code) {
    str_fill(mac_buf, kMacBufCap, 0);
    const char* text = slot_text(code);
    if (text) str_cat(mac_buf, sizeof mac_buf, text);
    return 0;
}

namespace {

constexpr int kTickSecond = 18;  // clock ticks of one ^4 unit
constexpr int kTildeTicks = 5;
constexpr int kStampPauseTicks = 2;
constexpr int kDateCap = 70;     // characters of the stamp's date text
constexpr int kStampCap = 78;    // characters of the stamp line, before its new-line
constexpr int kStampSingle = 1;  // cfg.stamp_mode: text and date on one line
constexpr int kStampDouble = 2;  // text and date on a line each

void type_ch(int c) {
    send_tx(c, &tx_wn, &rx_wn);
}

void send_byte(int b) {
    uint8_t byte = static_cast<uint8_t>(b);
    tx_send(&byte, 1);
}

void send_break() {
    if (tx_fault != 0) return;
    int rc = com_break(cfg.port, cfg.brk_len);
    if (rc < 0) tx_fault = rc;
}

// "^" and the character after it. ^4 takes one character more: the pause.
// Returns the characters consumed after the "^", 0 when nothing follows.
int caret(const unsigned char* s, int i, int n) {
    if (i + 1 >= n) return 0;
    int c = s[i + 1];
    switch (c) {
        case '1':
            send_byte(0x00);
            return 1;
        case '2':
            send_break();
            return 1;
        case '3':
            send_byte(0x1B);
            return 1;
        case '4':
            if (i + 2 >= n) return 1;
            if (s[i + 2] >= '1' && s[i + 2] <= '9') com_delay((s[i + 2] - '0') * kTickSecond);
            return 2;
        default:
            if (c >= 'A' && c <= 'Z') send_byte(c - 'A' + 1);
            return 1;
    }
}

// One step of the text at i; returns the characters it took, or 0 at the
// backslash that ends the text.
int mac_step(const unsigned char* s, int i, int n) {
    int c = s[i];
    switch (c) {
        case '\\':
            return 0;
        case '^':
            return 1 + caret(s, i, n);
        case '~':
            com_delay(kTildeTicks);
            return 1;
        case '|':
            type_ch(K_CR);
            return 1;
        default:
            if (c >= 0x20 && c <= 0x7F) type_ch(c);
            return 1;
    }
}

void stamp_pause() {
    if (cfg.stamp_pause) com_delay(kStampPauseTicks);
}

// One stamp row into the window and, without its new-line, the recall buffer.
void stamp_row(const char* text, WINDOW* w) {
    char row[kStampCap + 2];
    str_fill(row, kStampCap + 1, 0);
    str_cat(row, kStampCap + 1, text);
    str_cat(row, sizeof row, "\n");
    v_fst(row, w);
    add_line(row, rc_mf);
}

}  // namespace

// A read error ends this poll; what is still waiting is taken at the next
// one.
void mac_poll() {
    for (int b; (b = rx_poll(&tx_wn, &rx_wn)) >= 0;) seen_add(b);
}

// The play works on its own copy of the text: an alert-2 reply fired by a
// byte received meanwhile is looked up into mac_buf and played inside this
// play, and must not change what this one goes on to play. A reply inside a
// play is part of it: what its line refuses counts for the outer play too.
// After a refusal the play goes on as the operator would see it typed, but
// nothing more goes to the line; ESC or a Ctrl-Break ends it.
int play_mac(int arg) {
    bool outer = tx_watch == 0;
    if (outer) {
        tx_watch = 1;
        tx_fault = 0;
    }
    int16_t busy = mac_busy;
    if (arg != 1) {
        mac_busy = 1;
        up_status(&fk_wn);
    }
    unsigned char text[kMacBufCap + 1];
    memcpy(text, mac_buf, sizeof text);
    text[kMacBufCap] = 0;
    int n = str_len(reinterpret_cast<const char*>(text));
    for (int i = 0; i < n && tx_fault != kTxCut;) {
        int took = mac_step(text, i, n);
        if (took == 0) break;
        i += took;
        mac_poll();
    }
    if (arg != 1) {
        mac_busy = busy;
        up_status(&fk_wn);
    }
    com_delay(1);
    int fault = tx_fault;
    if (outer) {
        tx_watch = 0;
        tx_fault = 0;
    }
    return fault;
}

void td_stamp(WINDOW* w) {
    char date[kDateCap + 1];
    char line[kStampCap + 1];
    str_fill(date, kDateCap, 0);
    str_fill(line, kStampCap, 0);
    clk_fmt(date, sizeof date, cfg.stamp_fmt, clk_now());
    if (cfg.stamp_mode == kStampSingle) {
        str_cat(line, sizeof line, cfg.stamp_text);
        str_cat(line, sizeof line, "  ");
        str_cat(line, sizeof line, date);
        com_puts(cfg.port, line, K_CR);
        stamp_pause();
        stamp_row(line, w);
    } else if (cfg.stamp_mode == kStampDouble) {
        com_puts(cfg.port, cfg.stamp_text, K_CR);
        stamp_pause();
        com_puts(cfg.port, date, K_CR);
        stamp_pause();
        stamp_row(cfg.stamp_text, w);
        stamp_row(date, w);
    }
    if (w->crow > wn_in_rows(w) - 1) {
        mv_rws(1, WN_UP, w);
        mv_cs(wn_in_rows(w) - 1, 0, w);
    }
    pl_csr(w);
}
