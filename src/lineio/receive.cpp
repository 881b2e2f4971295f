// The receive path: every byte from the line on its way to the receive
// window, and prt_ch, the character display shared with the transmit echo.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lineio/decode.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

static_assert(kRxRun <= kComUnreadMax, "what follows an alert's line end must go back whole");

int disp_mode = 0;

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

// Rows that scroll into the receive window during one run are built here,
// off the screen, and scrolled in together when the run ends (or before
// anything else draws): the window's rows move once a run, not once a line.
// Only the printable spans and the line ends of a run write into it; every
// other byte settles it first.
struct Tail {
    WINDOW* w = nullptr;  // the window being built for, or none
    int pend = 0;         // rows scrolled in since the last settle
    uint8_t ch[kRows][kCols];
    uint8_t at[kRows][kCols];
};
Tail g_tail;

// The row the newest pending line is built in.
int tail_row(const WINDOW* w) {
    return (g_tail.pend - 1) % wn_in_rows(w);
}

void tail_settle() {
    if (g_tail.pend == 0) return;
    v_rows_in(g_tail.w, g_tail.pend, g_tail.ch, g_tail.at);
    g_tail.pend = 0;
}

// Whether w's runs can be built off the screen: it is shown whole.
bool tail_fits(const WINDOW* w) {
    int top = wn_in_top(w), left = wn_in_left(w);
    return w->shown && top >= 0 && left >= 0 && top + wn_in_rows(w) <= kRows &&
           left + wn_in_cols(w) <= kCols && wn_in_rows(w) > 0 && wn_in_cols(w) > 0;
}

void scroll_up(WINDOW* w) {
    if (g_tail.w == w) {
        ++g_tail.pend;
        int r = tail_row(w);
        std::memset(g_tail.ch[r], ' ', sizeof g_tail.ch[r]);
        std::memset(g_tail.at[r], w->attr, sizeof g_tail.at[r]);
    } else {
        mv_rws(1, WN_UP, w);
    }
    mv_cs(last_row(w), 0, w);
}

// v_run for a pending row: the cells and the cursor as v_run leaves them.
void tail_run(const uint8_t* s, int k, WINDOW* w) {
    if (g_tail.w != w || g_tail.pend == 0) {
        v_run(s, k, w);
        return;
    }
    int r = tail_row(w);
    std::memcpy(&g_tail.ch[r][w->ccol], s, static_cast<size_t>(k));
    std::memset(&g_tail.at[r][w->ccol], w->attr, static_cast<size_t>(k));
    w->ccol += k;
    if (w->ccol >= wn_in_cols(w)) {
        w->ccol = 0;
        ++w->crow;
    }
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

// ---------------------------------------------------------------- the reply's echo

constexpr int kEchoCap = 512;  // bytes of the replies' text whose echo may still come
// Under software flow the kit takes the remote's XON and XOFF for itself.
constexpr int kXon = 17;
constexpr int kXoff = 19;

// Where the echo stands (owned by the receive path, as the echo's text).
struct EchoAt {
    bool on;       // watching: the bytes received since the reply began match it
    int16_t back;  // bytes of echo_txt that came back
    int16_t pre;   // leading characters of rx_line that are the echo
};

uint8_t echo_txt[kEchoCap];
int16_t echo_n = 0;
EchoAt g_echo = {};
// Lines that would have fired alert 2 while its reply played.
int16_t g_owed = 0;

bool never_shown(int b) {
    return b < 8 || b >= 0x80 || b == '\n' || (cfg.xflow == 1 && (b == kXon || b == kXoff));
}

// A shown byte c (as received, before the word wrap), rx_line then holding
// cnt characters. The echo is whole once it has all come back after the
// reply.
void echo_step(EchoAt* e, int c, int cnt) {
    if (!e->on) return;
    if (e->back < echo_n && echo_txt[e->back] == c) {
        ++e->back;
        e->pre = static_cast<int16_t>(cnt);
        if (rx_replying == 0 && e->back == echo_n) e->on = false;
        return;
    }
    e->on = false;
    e->pre = 0;
}

// A reply begins on an empty line; replies while the watch goes on add to
// the text it waits for.
void echo_begin() {
    if (!g_echo.on) {
        echo_n = 0;
        g_echo = {true, 0, 0};
    }
}

void echo_end() {
    if (g_echo.on && g_echo.back == echo_n) g_echo.on = false;
}

// The alert texts' lengths, taken once a run rather than at every line end.
int g_alert_len[3];

void alert_lens() {
    g_alert_len[0] = str_len(cfg.alert1_text);
    g_alert_len[1] = str_len(cfg.alert2_text);
    g_alert_len[2] = str_len(cfg.alert3_text);
}

// ---------------------------------------------------------------- displ_run and displ_rx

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

struct Hits {
    bool a1, a2, a3;
    bool any() const { return a1 || a2 || a3; }
};

// Whether text (t characters) occurs in rx_line from place from on, its
// first n characters (an empty text nowhere). Where the machine compares
// sixteen bytes at once, the places where both the text's first and last
// character stand are found sixteen at a time, and only those compared. The
// wide reads go at most 15 bytes past the line's end, which rx_line's room
// holds.
bool occurs(const char* text, int t, int from, int n) {
    static_assert(kRxLineMax + 1 + 15 <= kRxLineCap, "rx_line must hold the alerts' wide reads");
    int last = n - t;  // the last place the text can begin
    if (t == 0 || last < from) return false;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(text[0]), end = _mm_set1_epi8(text[t - 1]);
    for (int i = from; i <= last; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rx_line + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rx_line + i + t - 1));
        auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, end))));
        if (last - i < 15) m &= (2u << (last - i)) - 1;
        for (; m; m &= m - 1) {
            int at = i + __builtin_ctz(m);
            if (t < 3 || std::memcmp(rx_line + at + 1, text + 1, static_cast<size_t>(t - 2)) == 0)
                return true;
        }
    }
    return false;
#else
    for (int at = from; at <= last; ++at)
        if (std::memcmp(rx_line + at, text, static_cast<size_t>(t)) == 0) return true;
    return false;
#endif
}

// Whether each alert text may occur in rx_line before the run ends: every
// character it has is in rx_line already, or among the run's bytes, or is a
// carriage return (which line ends and the word wrap put in). A flood's
// lines then mostly need no search at all. Short runs (a byte at a time)
// are not looked at: every text may occur.
bool g_may[3];
constexpr int kMayRun = 64;

// How many of the n bytes of s must have come before every character of
// text may stand in rx_line (it is there already, is a carriage return, or
// comes among them); n + 1 when one of them never comes.
int whole_at(const char* text, const uint8_t* s, int n) {
    int whole = 0;
    for (const char* c = text; *c && whole <= n; ++c) {
        if (*c == K_CR || std::memchr(rx_line, *c, static_cast<size_t>(rx_cnt))) continue;
        const void* at = std::memchr(s, *c, static_cast<size_t>(n));
        int after = at ? static_cast<int>(static_cast<const uint8_t*>(at) - s) + 1 : n + 1;
        if (after > whole) whole = after;
    }
    return whole;
}

const char* alert_text(int k) {
    return k == 0 ? cfg.alert1_text : k == 1 ? cfg.alert2_text : cfg.alert3_text;
}

bool alert_on(int k) {
    return (k == 0   ? cfg.alert1_on
            : k == 1 ? cfg.alert2_on
                     : cfg.alert3_on) == 1 &&
           g_alert_len[k] != 0;
}

// Whether each alert text may occur in rx_line while the n code page bytes
// of s are shown, into g_may. Returns whether any line end among them can
// raise an alert.
bool alerts_in(const uint8_t* s, int n) {
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        g_may[k] = alert_on(k) && whole_at(alert_text(k), s, n) <= n;
        any = any || g_may[k];
    }
    return any;
}

void alerts_may(const uint8_t* s, int n) {
    if (n >= kMayRun) {
        alerts_in(s, n);
        return;
    }
    g_may[0] = g_may[1] = g_may[2] = true;
}

// The alerts a line end raises on the n characters of rx_line, alert 2's
// occurrences lying wholly within the echo left out.
Hits line_hits(int n) {
    int pre = g_echo.pre < n ? g_echo.pre : n;
    int from2 = pre - g_alert_len[1] + 1;
    return {cfg.alert1_on == 1 && g_may[0] && occurs(cfg.alert1_text, g_alert_len[0], 0, n),
            cfg.alert2_on == 1 && g_may[1] &&
                occurs(cfg.alert2_text, g_alert_len[1], from2 > 0 ? from2 : 0, n),
            cfg.alert3_on == 1 && g_may[2] && occurs(cfg.alert3_text, g_alert_len[2], 0, n)};
}

// The alerts that c (received, a carriage return or a space the wrap turns
// into one) would raise now: rx_line with the carriage return when there is
// room for it, as the line end tests it.
Hits hits_at_cr(int c) {
    EchoAt was = g_echo;
    bool room = rx_cnt < kRxLineMax;
    echo_step(&g_echo, c, room ? rx_cnt + 1 : rx_cnt);
    if (room) rx_line[rx_cnt] = static_cast<char>(K_CR);
    Hits h = line_hits(room ? rx_cnt + 1 : rx_cnt);
    if (room) rx_line[rx_cnt] = '\0';
    g_echo = was;
    return h;
}

// The reply macro plays with the line already emptied. A line ending inside
// the reply does not start it inside itself: a line that would have is
// answered once the reply is over, so every request gets its answer.
void reply() {
    echo_begin();
    rx_replying = 1;
    for (;;) {
        alarm(kAlarmAlert2);
        find_mac(kMacReply);
        play_mac(0);
        if (g_owed == 0) break;
        --g_owed;
    }
    rx_replying = 0;
    echo_end();
}

// The three alerts are decided on the line as it stands; the line is then
// emptied before any of them runs, since the alert-2 reply shows the bytes
// that arrive while it plays through this same path.
// In a display mode the disk log has the bytes as received, its line feeds
// among them.
template <bool kModes>
void line_end(const Hits& h) {
    if (!kModes) lg_putc('\n');
    rx_empty();
    g_echo.pre = 0;
    if (h.a1) alarm(kAlarmAlert1);
    if (h.a2 && rx_replying) ++g_owed;
    if (h.a2 && !rx_replying) reply();
    if (h.a3) alarm(kAlarmAlert3);
}

// A space beyond the word-wrap point ends the line.
int wrapped(int c, const WINDOW* rx) {
    return cfg.wrap_col != 0 && rx->ccol > cfg.wrap_col && c == ' ' ? K_CR : c;
}

// Steps 3 to 8 of a byte that is shown: wrap, rx_line, the window, the disk
// log, a backspace taking back. Returns the byte as it was shown.
template <bool kModes>
int rx_show(int c, WINDOW* rx) {
    int raw = c;
    c = wrapped(c, rx);
    if (rx_cnt < kRxLineMax) rx_add(c);
    echo_step(&g_echo, raw, rx_cnt);
    prt_ch(rx, c, kPrtRx);
    if (!kModes) lg_putc(c);
    if (c == K_BS && rx_cnt != 0) rx_line[--rx_cnt] = '\0';
    return c;
}

bool dropped(int c) {
    return c < 8 || c == '\n';
}

// The first index in from..to (exclusive) whose byte is at most floor or
// from 80h up: to when there is none. Sixteen at a time where the machine
// compares that many at once (a byte from 80h up is negative, so below any
// floor), then one at a time.
int first_not_above(const uint8_t* s, int from, int to, int8_t floor) {
    int k = from;
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi8(floor);
    auto stop_in = [&](int at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        return ~_mm_movemask_epi8(_mm_cmpgt_epi8(x, f)) & 0xFFFF;
    };
    for (; k + 16 <= to; k += 16)
        if (int m = stop_in(k)) return k + __builtin_ctz(static_cast<unsigned>(m));
    // The last few again in one piece that ends at to, when there is room.
    if (k < to && to - from >= 16) {
        int m = stop_in(to - 16) >> (16 - (to - k));
        return m ? k + __builtin_ctz(static_cast<unsigned>(m)) : to;
    }
#endif
    for (; k < to; ++k)
        if (static_cast<int8_t>(s[k]) <= floor) break;
    return k;
}

// How many bytes from s go straight into the receive window's cells: the
// printable characters up to the end of the cursor's row, none of them a
// space that the word wrap turns into a line end.
int plain_span(const uint8_t* s, int n, const WINDOW* rx) {
    int rows = wn_in_rows(rx), cols = wn_in_cols(rx);
    if (rx->crow < 0 || rx->crow >= rows || rx->ccol < 0 || rx->ccol >= cols) return 0;
    int most = n < cols - rx->ccol ? n : cols - rx->ccol;
    // A space is a line end only from the column after the wrap point on.
    int wrap = cfg.wrap_col, plain = wrap == 0 ? most : wrap + 1 - rx->ccol;
    if (plain > most) plain = most;
    if (plain < 0) plain = 0;
    int k = first_not_above(s, 0, plain, ' ' - 1);
    if (k < plain) return k;
    return first_not_above(s, k, most, ' ');
}

void append(char* line, int16_t* cnt, int max, const uint8_t* s, int k) {
    int take = max - *cnt < k ? max - *cnt : k;
    if (take <= 0) return;
    std::memcpy(line + *cnt, s, static_cast<size_t>(take));
    *cnt = static_cast<int16_t>(*cnt + take);
    line[*cnt] = '\0';
}

// The line side of k printable characters: the echo, rx_line and the
// recall line, as each byte would have them.
void line_text(const uint8_t* s, int k) {
    for (int i = 0; g_echo.on && i < k; ++i)
        echo_step(&g_echo, s[i], rx_cnt + i + 1 < kRxLineMax ? rx_cnt + i + 1 : kRxLineMax);
    append(rx_line, &rx_cnt, kRxLineMax, s, k);
    append(rc_line, &rc_cnt, kRcLineCap, s, k);
}

// A plain span as its bytes would go through rx_show one by one; only its
// last byte can reach the end of the row, so the row's scroll and the recall
// line's hand-over come after all of it, as they would.
template <bool kModes>
void show_span(const uint8_t* s, int k, WINDOW* rx) {
    line_text(s, k);
    if (cfg.rx_hilite == 1) {
        rx->attr = static_cast<uint8_t>(cfg.hilite_attr);
        tail_run(s, k, rx);
        rx->attr = static_cast<uint8_t>(cfg.rx_attr);
    } else {
        tail_run(s, k, rx);
    }
    if (rx->crow > last_row(rx)) {
        scroll_up(rx);
        rc_flush();
    }
    if (!kModes) lg_write(s, k);
}

// The one way received bytes are shown, for a run and for a single byte
// alike: printable characters into the window's cells a row span at a time,
// every other byte on its own (rx_show, then its line end). With stop the
// run ends before a byte whose line end would raise an alert, which the
// caller hands on once what follows it is back on the line; without, that
// line end raises them here. Returns the count handled. kModes: the bytes
// come from the UTF-8 decoder, so those from 80h up are code page glyphs to
// show, and the disk log is written by the caller.
template <bool kModes>
int show_rx(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx, bool stop) {
    if (scr_shown == 0) return n;
    alert_lens();
    alerts_may(s, n);
    // A run within a run (an alert's reply shows what comes meanwhile)
    // builds into the same tail and settles it as it ends.
    bool mine = g_tail.w == nullptr && tail_fits(rx);
    if (mine) g_tail.w = rx;
    int i = 0;
    bool shown = false;
    while (i < n) {
        // A control byte or one from 80h up never starts a span.
        int k = static_cast<int8_t>(s[i]) >= ' ' ? plain_span(s + i, n - i, rx) : 0;
        if (k > 0) {
            show_span<kModes>(s + i, k, rx);
            i += k;
            shown = true;
            continue;
        }
        int c = kModes ? s[i] : static_cast<int8_t>(s[i]);
        if (dropped(c)) {
            ++i;
            continue;
        }
        Hits h{};
        if (wrapped(c, rx) == K_CR) {
            h = hits_at_cr(c);
            if (stop && h.any()) break;
        }
        shown = true;
        // Nothing between the display and the line end looks at the
        // hardware cursor, so it is placed once per run, and before the
        // alerts only when they may run.
        if (rx_show<kModes>(c, rx) == K_CR) {
            if (h.any()) {
                tail_settle();
                place_csr(tx, rx);
            }
            line_end<kModes>(h);
            // A reply shows what comes meanwhile through a run of its own,
            // which decides the texts for its bytes alone.
            if (h.any()) g_may[0] = g_may[1] = g_may[2] = true;
        }
        ++i;
    }
    if (g_tail.w == rx) tail_settle();
    if (mine) g_tail.w = nullptr;
    if (shown) place_csr(tx, rx);
    return i;
}

// ---------------------------------------------------------------- the display modes

Utf8Dec g_u8;
AnsiState g_ansi;
HexState g_hex;

constexpr int kModeRun = kRxRun;  // received bytes decoded at a time

// The n received bytes of s as code page bytes, their count in *m: in the
// UTF-8 display decoder d's output in out (room for 2 n), else s itself.
const uint8_t* decoded(Utf8Dec* d, const uint8_t* s, int n, uint8_t* out, int* m) {
    if (!(disp_mode & kDispUtf8)) {
        *m = n;
        return s;
    }
    *m = utf8_feed(d, s, n, out);
    return out;
}

// The bytes as received into the disk log: the runs between line ends in
// one write, each line end on its own (it is flushed at once).
void log_raw(const uint8_t* s, int n) {
    if (!cfg.disk_log || !log_fp) return;
    for (int i = 0; i < n;) {
        const void* cr = std::memchr(s + i, '\r', static_cast<size_t>(n - i));
        int e = cr ? static_cast<int>(static_cast<const uint8_t*>(cr) - s) : n;
        const void* lf = std::memchr(s + i, '\n', static_cast<size_t>(e - i));
        if (lf) e = static_cast<int>(static_cast<const uint8_t*>(lf) - s);
        lg_write(s + i, e - i);
        if (e < n) lg_putc(s[e++]);
        i = e;
    }
}

// A byte of the ANSI machine's plain text on the line side: rx_line and the
// echo as a shown byte, the recall line (the text up to each carriage
// return; cursor moves do not touch it), the alerts at the carriage return.
// The machine wraps at the window's edge itself, so there is no word wrap.
// As in show_rx, the hardware cursor is placed before the alerts only when
// they run (show_modes places it as it ends).
void plain_byte(int c, WINDOW* tx, WINDOW* rx) {
    if (dropped(c)) return;
    Hits h{};
    if (c == K_CR) h = hits_at_cr(c);
    if (rx_cnt < kRxLineMax) rx_add(c);
    echo_step(&g_echo, c, rx_cnt);
    if (c == K_BS && rx_cnt != 0) rx_line[--rx_cnt] = '\0';
    if (c == K_CR) {
        rc_flush();
        if (h.any()) place_csr(tx, rx);
        line_end<true>(h);
    } else if (!find_edit(c)) {
        rc_add(c);
    }
}

// The n bytes of a mode's text on the line side as plain_byte has them one
// by one, a run of printable ones at a time. ascii: bytes from 80h up are
// no text (the hex view's bytes as the default display has them).
void text_side(const uint8_t* p, int n, bool ascii, WINDOW* tx, WINDOW* rx) {
    for (int i = 0; i < n;) {
        if (p[i] < ' ') {  // line ends come often: no run to look for
            plain_byte(p[i++], tx, rx);
            continue;
        }
        int j = first_not_above(p, i, n, ' ' - 1);
        while (!ascii && j < n && p[j] >= 0x80) j = first_not_above(p, j + 1, n, ' ' - 1);
        if (j > i) {
            line_text(p + i, j - i);
            i = j;
            continue;
        }
        if (p[i] < 0x80) plain_byte(p[i], tx, rx);
        ++i;
    }
}

// The ANSI machine's plain text on the line side as text_side has it, the
// controls where the machine says they went: all between them is text.
void marked_side(const uint8_t* p, int n, const int* ctl, int nctl, WINDOW* tx, WINDOW* rx) {
    int i = 0;
    for (int k = 0; k < nctl; ++k) {
        int j = ctl[k];
        if (j > i) line_text(p + i, j - i);
        plain_byte(p[j], tx, rx);
        i = j + 1;
    }
    if (i < n) line_text(p + i, n - i);
}

// Code page bytes through the ANSI machine into rx's cells; then its plain
// text to the line side, since an alert there may draw windows.
void ansi_show(const uint8_t* d, int m, WINDOW* tx, WINDOW* rx) {
    uint8_t plain[2 * kModeRun];
    int ctl[2 * kModeRun], nctl = 0;
    AnsiGrid g = ansi_grid(rx);
    int p = ansi_feed_ctl(&g_ansi, &g, d, m, plain, ctl, &nctl);
    ansi_done(g, rx);
    marked_side(plain, p, ctl, nctl, tx, rx);
}

// Received bytes as the hex view in rx's cells; then to the line side as
// the default display has them, where bytes from 80h up are not text.
void hex_show(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx) {
    AnsiGrid g = ansi_grid(rx);
    hex_feed(&g_hex, &g, s, n);
    ansi_done(g, rx);
    text_side(s, n, true, tx, rx);
}

// Whether a carriage return received now would end the line with an alert
// (the ANSI machine may be inside a string, where it is no line end). Read
// on copies of the machines, so nothing is taken.
bool ansi_cr_alerts() {
    Utf8Dec d = g_u8;
    AnsiState a = g_ansi;
    uint8_t cr = K_CR, dec[2], plain[2];
    int m = 1;
    dec[0] = cr;
    if (disp_mode & kDispUtf8) m = utf8_feed(&d, &cr, 1, dec);
    AnsiGrid none;  // no cells: the machine only reads and gives the text
    int p = ansi_feed(&a, &none, dec, m, plain);
    return p > 0 && plain[p - 1] == K_CR && hits_at_cr(K_CR).any();
}

// The UTF-8 display without the ANSI machine: decoded, then shown as the
// default display shows its bytes.
int show_utf8(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx, bool stop) {
    uint8_t dec[2 * kModeRun];
    int i = 0;
    while (i < n) {
        int e = n - i < kModeRun ? n : i + kModeRun, m = 0;
        decoded(&g_u8, s + i, e - i, dec, &m);
        int j = show_rx<true>(dec, m, tx, rx, stop);
        if (j < m) {
            // Stopped before a line end, a carriage return or a wrapped
            // space: ASCII decodes as itself, so it is the received byte
            // with as many of its value before it. The decoder stands
            // between characters there.
            int k = 0;
            for (int t = 0; t < j; ++t) k += dec[t] == dec[j];
            int r = i;
            while (s[r] != dec[j] || k-- > 0) ++r;
            g_u8 = Utf8Dec{};
            log_raw(s + i, r - i);
            return r;
        }
        log_raw(s + i, e - i);
        i = e;
    }
    return i;
}

// How many of the n code page bytes of s go before a carriage return whose
// line end may raise an alert: one after which every character of an alert's
// text may stand in rx_line (it is there already or came among the bytes
// before, as whole_at has it); n when there is none such.
int alert_free(const uint8_t* s, int n) {
    int from = n;  // the first place where an alert's text may stand whole
    for (int k = 0; k < 3; ++k) {
        if (!alert_on(k)) continue;
        int whole = whole_at(alert_text(k), s, from);
        if (whole < from) from = whole;
    }
    if (from >= n) return n;
    const void* cr = std::memchr(s + from, K_CR, static_cast<size_t>(n - from));
    return cr ? static_cast<int>(static_cast<const uint8_t*>(cr) - s) : n;
}

// Where in the n received bytes of s the carriage return stands that is
// the one at k of the code page bytes dec: each received carriage return
// decodes to one, and nothing else does.
int raw_cr(const uint8_t* s, int n, const uint8_t* dec, int k) {
    int crs = 0;
    for (int t = 0; t < k; ++t) crs += dec[t] == K_CR;
    int r = 0;
    while (r < n && (s[r] != K_CR || crs-- > 0)) ++r;
    return r;
}

// show_rx for the display modes: the received bytes decoded, shown, and
// written to the disk log as received. The bytes before a carriage return
// whose line end may raise an alert are shown in one piece; such a return
// is a piece of its own, so its line end is decided before anything of it
// is taken.
int show_modes(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx, bool stop) {
    if (scr_shown == 0) return n;
    alert_lens();
    bool hex = (disp_mode & kDispHex) != 0;
    if (!hex && !(disp_mode & kDispAnsi)) return show_utf8(s, n, tx, rx, stop);
    uint8_t dec[2 * kModeRun];
    int i = 0;
    while (i < n) {
        int e = i + 1, m = 1;
        Utf8Dec d = g_u8;
        const uint8_t* c = nullptr;
        if (s[i] == K_CR) {
            // The line it may end is rx_line and what it decodes to.
            c = hex ? s + i : decoded(&d, s + i, 1, dec, &m);
            alerts_in(c, m);
            if (stop && (hex ? hits_at_cr(K_CR).any() : ansi_cr_alerts())) break;
        } else {
            e = n - i < kModeRun ? n : i + kModeRun;
            m = e - i;
            c = hex ? s + i : decoded(&d, s + i, m, dec, &m);
            int f = std::memchr(c, K_CR, static_cast<size_t>(m)) ? alert_free(c, m) : m;
            if (f < m) {
                e = i + (hex || !(disp_mode & kDispUtf8) ? f : raw_cr(s + i, e - i, c, f));
                d = g_u8;
                m = e - i;
                c = hex ? s + i : decoded(&d, s + i, m, dec, &m);
            }
            g_may[0] = g_may[1] = g_may[2] = false;
        }
        g_u8 = d;
        log_raw(s + i, e - i);
        if (hex)
            hex_show(c, m, tx, rx);
        else
            ansi_show(c, m, tx, rx);
        i = e;
    }
    place_csr(tx, rx);
    return i;
}

// A byte for the text files in the UTF-8 display.
int utf8_text(uint8_t b, uint8_t* out) {
    return cp437_utf8(b, out, 0);
}

}  // namespace

void disp_set(int mode) {
    disp_mode = mode;
    wn_file_form = (mode & kDispUtf8) ? utf8_text : nullptr;
    g_u8 = Utf8Dec{};
    g_ansi = AnsiState{};
    g_hex = HexState{};
}

void rx_sent(const uint8_t* b, int n) {
    if (rx_replying == 0 || !g_echo.on) return;
    for (int i = 0; i < n; ++i) {
        if (never_shown(b[i])) continue;
        if (echo_n == kEchoCap && g_echo.back > 0) {
            std::memmove(echo_txt, echo_txt + g_echo.back,
                         static_cast<size_t>(echo_n - g_echo.back));
            echo_n = static_cast<int16_t>(echo_n - g_echo.back);
            g_echo.back = 0;
        }
        if (echo_n == kEchoCap) {
            g_echo = {};
            return;
        }
        echo_txt[echo_n++] = b[i];
    }
}

void rx_forget() {
    g_echo = {};
    echo_n = 0;
    g_owed = 0;
}

void prt_ch(WINDOW* w, int c, int mode) {
    if (!w || wn_in_rows(w) == 0 || wn_in_cols(w) == 0) return;
    if (g_tail.w == w && c != K_CR) tail_settle();
    if (const Edit* e = find_edit(c)) {
        if (!e->buffer_only || mode == kPrtBuf) e->act(w);
        return;
    }
    if (c >= 0 && c <= 255) show_ch(w, c, mode);
}

namespace {

// The display mode is looked at once a call, never per byte.
int show_any(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx, bool stop) {
    return disp_mode != 0 ? show_modes(s, n, tx, rx, stop) : show_rx<false>(s, n, tx, rx, stop);
}

}  // namespace

int displ_rx(int c, WINDOW* tx, WINDOW* rx) {
    uint8_t b = static_cast<uint8_t>(c);
    show_any(&b, 1, tx, rx, false);
    return 0;
}

int displ_run(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx) {
    if (n <= 0) return 0;
    return show_any(s, n, tx, rx, true);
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
