// The transmit path: every typed character by the split-screen mode, with
// its local echo and its copy in the disk log.
#include <cstring>

#include "lineio/decode.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

char tx_line[kTxLineCap + 1];
// Beside each character of tx_line the code point it stands for when it is
// the mark of a key the code page lacks (kKeyCodePoint), else 0.
uint32_t tx_cp[kTxLineCap + 1];
int16_t tx_cnt = 0;
int16_t tx_watch = 0;
int tx_fault = 0;
int tx_stall_secs = 30;

namespace {

// The transmit ring is full and a watched send waits for room: one pass of
// about a tick, what arrives meanwhile shown. kTxCut for ESC (taken) or a
// Ctrl-Break (left for the main loop) first in the keyboard buffer; other
// keys stay there for the main loop, as keys pressed during a play do.
// kComTxFull once the line has taken nothing since since_ms for
// tx_stall_secs, else 0.
int room_wait(int64_t since_ms) {
    int16_t k = ki_chk();
    if (k == K_BREAK) return kTxCut;
    if (k == K_ESC) {
        ki();
        return kTxCut;
    }
    if (pc_ms() - since_ms >= static_cast<int64_t>(tx_stall_secs) * 1000) return kComTxFull;
    if (md_idle)
        md_idle();
    else
        com_delay(1);
    mac_poll();
    return 0;
}

// Queues what it can of the n bytes of b; the count queued, or the kit's
// refusal. What went out is noted for the alert-2 reply's echo.
int queue(const uint8_t* b, int n) {
    int k = com_write(cfg.port, b, n);
    if (k > 0) rx_sent(b, k);
    return k;
}

static_assert((kKeyCodePoint & 0xFF) == kUtf8Mark, "the key the code page lacks shows as the mark");

// The bytes that go out for the n characters of text, into out (room for
// 4 n): in the UTF-8 display the code page's characters from 80h up (é, ß,
// typed on a terminal that delivers them as UTF-8) go out as UTF-8, as the
// station shows them, and a character with a code point in cps (nullptr:
// none) as that code point; else the bytes themselves.
int sent_form(const char* text, const uint32_t* cps, int n, uint8_t* out) {
    const auto* t = reinterpret_cast<const uint8_t*>(text);
    if (!(disp_mode & kDispUtf8)) {
        std::memcpy(out, t, static_cast<size_t>(n));
        return n;
    }
    int k = 0;
    for (int i = 0; i < n; ++i)
        k += cps && cps[i] ? utf8_put(cps[i], out + k) : cp437_utf8(t[i], out + k, 0);
    return k;
}

// Typed text in the disk log as it went out: in the UTF-8 display as UTF-8,
// like the received bytes beside it.
void log_text(const char* text, const uint32_t* cps, int n) {
    if (!(disp_mode & kDispUtf8)) {
        for (int i = 0; i < n; ++i) lg_putc(static_cast<unsigned char>(text[i]));
        return;
    }
    uint8_t out[4];
    for (int i = 0; i < n; ++i) {
        int k = sent_form(text + i, cps ? cps + i : nullptr, 1, out);
        if (k == 1)
            lg_putc(out[0]);
        else
            lg_write(out, k);
    }
}

void log_char(int c, uint32_t cp) {
    char ch = static_cast<char>(c);
    log_text(&ch, &cp, 1);
}

bool lf_follows(int c) {
    return c == K_CR && cfg.lf_after_cr;
}

// The n bytes of text, then a carriage return and its line feed, in one
// send: a line that does not fit whole gets no line end of its own.
void send_line_end(const char* text, const uint32_t* cps, int n) {
    uint8_t out[4 * kTxLineCap + 2];
    if (n > kTxLineCap) n = kTxLineCap;
    n = sent_form(text, cps, n, out);
    out[n++] = K_CR;
    if (lf_follows(K_CR)) out[n++] = '\n';
    tx_send(out, n);
}

// A byte written to the line is handed on by the kernel on this CPU only
// once the program gives the CPU up: whatever runs between the write and
// the next sleep delays it one for one. So a key typed at the keyboard is
// sent by the sleep itself (com_write_wait), before it is echoed and logged,
// and the program sleeps until the next event or for a millisecond; the
// frame that shows the echo comes later anyway. Keys already waiting (a
// paste) go out without the sleep.
void send_now(int c, uint32_t cp, bool typed) {
    if (c < 0 || c > 0xFF) return;
    char ch = static_cast<char>(c);
    uint8_t out[5];
    int n = sent_form(&ch, &cp, 1, out);
    if (typed && kbd_count() == 0) {
        if (lf_follows(c)) out[n++] = '\n';
        com_write_wait(cfg.port, out, n, 1);
        return;
    }
    if (c == K_CR)
        send_line_end("", nullptr, 0);
    else
        tx_send(out, n);
}

// Not split: sent at once and echoed in the receive window; Ctrl-Home only
// clears it.
void send_plain(int c, uint32_t cp, WINDOW* rx, bool typed) {
    if (c < 0 && c != K_CHOME) return;
    if (c != K_CHOME) send_now(c, cp, typed);
    if (cfg.no_echo == 0) prt_ch(rx, c, cfg.split_mode);
    log_char(c, cp);
    if (c == K_CR) lg_putc('\n');
    pl_csr(rx);
}

// Character mode: sent at once, always echoed; a carriage return is logged alone.
void send_char(int c, uint32_t cp, WINDOW* tx, bool typed) {
    if (c < 0) return;
    send_now(c, cp, typed);
    prt_ch(tx, c, kPrtChar);
    log_char(c, cp);
    pl_csr(tx);
}

void tx_empty() {
    str_fill(tx_line, kTxLineCap, 0);
    tx_cnt = 0;
}

// The carriage return is never stored: it goes out after the text, so a
// line of all 260 characters can still be sent. The text ends at its first
// NUL, as a string does.
void line_out() {
    int n = str_len(tx_line);
    send_line_end(tx_line, tx_cp, n);
    log_text(tx_line, tx_cp, n);
    lg_putc(K_CR);
    tx_empty();
}

// A backspace takes itself and the character before it back out of the line.
void line_back() {
    if (tx_cnt > 0) tx_line[--tx_cnt] = '\0';
}

// Line mode: collected and sent whole at the carriage return. A character
// past the line's capacity is refused and not echoed, so what the window
// shows is what will be sent.
void send_line(int c, uint32_t cp, WINDOW* tx) {
    if (c < 0) return;
    if (c != K_CR && c != K_BS && tx_cnt >= kTxLineCap) {
        alarm(kAlarmBeep);
        return;
    }
    if (c != K_CR && c != K_BS) {
        tx_cp[tx_cnt] = cp;
        tx_line[tx_cnt++] = static_cast<char>(c);
        tx_line[tx_cnt] = '\0';
    }
    prt_ch(tx, c, kPrtLine);
    if (c == K_CR) line_out();
    if (c == K_BS) line_back();
    pl_csr(tx);
}

// Rows 0 to tx_last() are the transmit window's inside; never past it.
int last_tx_row(const WINDOW* tx) {
    int last = tx_last();
    int inside = wn_in_rows(tx) - 1;
    return last < inside ? last : inside;
}

// Alt-S: every row of the transmit window that holds anything but blanks
// goes out as one line; the window keeps its text.
void send_rows(WINDOW* tx) {
    int last = last_tx_row(tx);
    char row[kCols + 1];
    for (int r = 0; r <= last; ++r) {
        mv_cs(r, 0, tx);
        v_mova(row, sizeof row, tx);
        str_trim(row);
        int n = str_len(row);
        if (n == 0) continue;
        send_line_end(row, nullptr, n);
    }
    mv_csr(0, 0, tx);
}

// Buffer mode: the transmit window is an editor; nothing is sent or logged
// until Alt-S. Alt-S reads the window's cells, which hold code page bytes
// only, so a key the code page lacks is refused with the short beep rather
// than sent as the mark it would show.
void send_buffer(int c, uint32_t cp, WINDOW* tx) {
    if (c == K_ALT_S) {
        send_rows(tx);
        return;
    }
    if (cp != 0) {
        alarm(kAlarmBeep);
        return;
    }
    prt_ch(tx, c, kPrtBuf);
    pl_csr(tx);
}

// cp: the code point c stands for (a key the code page lacks), else 0.
int send_by_mode(int c, uint32_t cp, WINDOW* tx, WINDOW* rx, bool typed) {
    WINDOW* echo = split_on == 1 ? tx : rx;
    if (cfg.wrap_col != 0 && c == ' ' && echo->ccol > cfg.wrap_col) c = K_CR;
    if (split_on != 1) {
        send_plain(c, cp, rx, typed);
        return 0;
    }
    switch (cfg.split_mode) {
        case kSplitChar:
            send_char(c, cp, tx, typed);
            break;
        case kSplitLine:
            send_line(c, cp, tx);
            break;
        case kSplitBuf:
            send_buffer(c, cp, tx);
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace

void tx_send(const void* buf, int n) {
    const auto* b = static_cast<const uint8_t*>(buf);
    if (tx_watch == 0) {
        queue(b, n);
        return;
    }
    int64_t since = pc_ms();
    for (int done = 0; done < n && tx_fault == 0;) {
        int k = queue(b + done, n - done);
        if (k < 0) {
            tx_fault = k;
        } else if (k > 0) {
            done += k;
            since = pc_ms();
        } else {
            tx_fault = room_wait(since);
        }
    }
}

// While only the driver holds bytes the line is taking them.
int tx_drain() {
    int64_t since = pc_ms();
    int held = com_status(cfg.port, kStTxCount);
    while (com_status(cfg.port, kStTxDone) == 0) {
        int now = com_status(cfg.port, kStTxCount);
        if (now < held || now == 0) since = pc_ms();
        held = now;
        int r = room_wait(since);
        if (r != 0) return r;
    }
    return 0;
}

int send_tx(int c, WINDOW* tx, WINDOW* rx) {
    return send_by_mode(c, 0, tx, rx, false);
}

// A key the code page lacks is the mark with its code point beside it in the
// keyboard buffer; only the UTF-8 display can send it.
int send_key(int c, WINDOW* tx, WINDOW* rx) {
    uint32_t cp = c == kUtf8Mark ? kbd_cp() : 0;
    if (cp != 0 && !(disp_mode & kDispUtf8)) return 0;
    return send_by_mode(c, cp, tx, rx, true);
}
