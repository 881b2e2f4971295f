// Macro files and the macro menu: files of lines played through the macro
// player, with command lines that wait for the remote station and switch
// the logs.
#include <cstring>

#include "features/features.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

char fname_buf[kFnameCap + 1];

namespace {

constexpr int kLineCap = 89;  // bytes of one line read
constexpr int kMenuLines = 51;
constexpr int kMenuWidth = 24;
constexpr int kNameField = 30;
constexpr int kExpectMax = 80;  // columns of the line the expected text may take
constexpr int kRecentCap = 85;  // the window of recent received text
constexpr int kRecentMax = 80;  // it restarts when it grows past this
constexpr int kSecsDigits = 6;
constexpr int kWaitEndTicks = 10;
constexpr int kNapMs = 55;

enum { kRunOn, kRunEnd, kRunFailed, kRunShort };

// Results of run_macfile beyond 0, 1 and 3.
constexpr int16_t kShort = 4;  // the line did not take the whole file

// What the line refused of the last play (play_mac's result).
int g_fault = 0;

// ---------------------------------------------------------------- command words

int c_wait() {
    int16_t r = mac_wait();
    if (r >= 2) return kRunOn;
    err_win(kErrMacro, r, 0);
    return kRunFailed;
}

// The printer commands act in the opposite sense to the disk-log ones:
// "!PRTON" only stops a running printer log and "!PRTOFF" only starts a
// stopped one. Stored macro files are written for these senses.
int c_prton() {
    if (cfg.prt_log) prt_lg();
    return kRunOn;
}
int c_prtoff() {
    if (!cfg.prt_log) prt_lg();
    return kRunOn;
}
int c_logon() {
    if (!cfg.disk_log) disk_lg();
    return kRunOn;
}
int c_logoff() {
    if (cfg.disk_log) disk_lg();
    return kRunOn;
}
int c_end() {
    return kRunEnd;
}

// Tested in this order, anywhere in the line, case-sensitive; the first
// found decides.
constexpr struct {
    const char* word;
    int (*act)();
} kCommands[] = {
    {"!WAIT", c_wait},   {"!PRTON", c_prton},   {"!PRTOFF", c_prtoff},
    {"!LOGON", c_logon}, {"!LOGOFF", c_logoff}, {"!END", c_end},
};

// A wait counts what arrived from the moment the line before it began to
// play: a fast station's answer may be shown by the player's own receive
// poll before the wait starts.
int run_line() {
    for (const auto& cmd : kCommands)
        if (str_find(cmd.word, mac_buf) >= 0) return cmd.act();
    seen_clear();
    g_fault = play_mac(1);
    return g_fault == 0 ? kRunOn : kRunShort;
}

// ---------------------------------------------------------------- the runner

void macro_name(int16_t mode) {
    char num[18];
    str_cat(fname_buf, sizeof fname_buf, cfg.mac_dir);
    str_cat(fname_buf, sizeof fname_buf, "MACRO");
    str_cat(fname_buf, sizeof fname_buf, itos(num, sizeof num, static_cast<int16_t>(mode - 1), 10));
    str_cat(fname_buf, sizeof fname_buf, ".TLM");
}

// The whole name prompt; what the field holds when it ends is used, also
// after ESC.
void ask_name() {
    str_cat(fname_buf, sizeof fname_buf, cfg.mac_dir);
    get_data(10, 5, "Enter Macro File Name:", def_pic('X', kNameField), GD_FILE, fname_buf);
}

// One line of at most 89 bytes, cut at its first CR, into mac_buf.
// Returns 0 at the end of the file.
int next_line(DFile* f) {
    char line[kLineCap + 1];
    if (!dos_fgets(line, sizeof line, f)) return 0;
    char* cr = std::strchr(line, '\r');
    if (cr) *cr = '\0';
    str_fill(mac_buf, kMacBufCap, 0);
    str_cat(mac_buf, sizeof mac_buf, line);
    return 1;
}

void run_state(int16_t busy) {
    mac_busy = busy;
    up_status(&fk_wn);
    alarm(kAlarmBeep);
}

// A Ctrl-Break (a signal) waiting, also behind keys typed meanwhile, ends
// the run between two lines, so that the main loop can end in good order.
// Each line read looks, so no file is too long for it.
int break_waits() {
    return ki_chk() == K_BREAK;
}

// A play the line did not take whole ends the run: a byte refused shows
// the transmit error window, except for a lost device, which the comm-port
// error window reports; ESC or a Ctrl-Break is the operator's own doing.
int16_t play_short(int fault) {
    if (fault < 0 && fault != kComLost) err_win(kErrTransmit, fault, cfg.mac_err);
    return kShort;
}

// A message is sent only once the line has taken all of it, also what still
// waits in the transmit buffer.
int16_t drained() {
    int fault = tx_drain();
    return fault == 0 ? 0 : play_short(fault);
}

// The end of a message's file: a Ctrl-Z and a carriage return.
int16_t play_end() {
    str_fill(mac_buf, kMacBufCap, 0);
    str_cat(mac_buf, sizeof mac_buf, "^Z|\\");
    int fault = play_mac(1);
    return fault == 0 ? drained() : play_short(fault);
}

int16_t play_file(DFile* f, int16_t mode) {
    for (;;) {
        if (break_waits()) return kShort;
        if (!next_line(f)) break;
        int r = run_line();
        if (r == kRunEnd) return mode == 0 ? drained() : 0;
        if (r == kRunFailed) return 3;
        if (r == kRunShort) return play_short(g_fault);
    }
    return mode == 0 ? play_end() : 0;
}

// ---------------------------------------------------------------- the wait

// The time-out: from the first figure, up to 6 characters before a space.
int16_t wait_secs(int fig) {
    char num[kSecsDigits + 1];
    int n = 0;
    while (n < kSecsDigits && mac_buf[fig + n] && mac_buf[fig + n] != ' ') {
        num[n] = mac_buf[fig + n];
        ++n;
    }
    num[n] = '\0';
    return str_toi(num);
}

// Between the first two double quotes; up to column 80 without a second
// one; the line's first 80 columns without any.
void wait_text(char* text) {
    int len = str_len(mac_buf);
    int end = len < kExpectMax ? len : kExpectMax;
    int start = str_chr('"', mac_buf) + 1;
    if (start > 0) {
        int close = str_chr('"', mac_buf + start);
        if (close >= 0 && start + close < end) end = start + close;
    }
    int n = end > start ? end - start : 0;
    memcpy(text, mac_buf + start, static_cast<size_t>(n));
    text[n] = '\0';
}

// ESC ends the wait (other keys waiting are swallowed with it); a
// Ctrl-Break ends it too and stays for the main loop.
int esc_waits() {
    if (ki_chk() == K_BREAK) return 1;
    return kb_esc();
}

// The window of recent received text. When it grows past 80 it keeps its
// last len - 1 characters, so an expected text of len characters that
// straddles the restart is still found.
struct Recent {
    char text[kRecentCap + 1];
    int n;
};

void recent_add(Recent* r, int b) {
    r->text[r->n++] = static_cast<char>(b);
    r->text[r->n] = '\0';
}

// The wait starts from what the player showed while the line before it
// was played (mac_seen), which it takes over.
void recent_seed(Recent* r) {
    for (int i = 0; i < seen_cnt; ++i) recent_add(r, static_cast<unsigned char>(mac_seen[i]));
    seen_clear();
}

// A match found: what the window holds after it, and every byte shown from
// now on, is left in mac_seen for a wait that follows, so that two waits
// in a row both see an answer that came in one burst.
int recent_match(const Recent* r, const char* expect) {
    int at = str_find(expect, r->text);
    if (at < 0) return 0;
    for (int i = at + str_len(expect); i < r->n; ++i)
        seen_add(static_cast<unsigned char>(r->text[i]));
    return 1;
}

void recent_restart(Recent* r, int keep) {
    if (r->n <= kRecentMax) return;
    if (keep < 0) keep = 0;
    memmove(r->text, r->text + r->n - keep, static_cast<size_t>(keep));
    r->n = keep;
    r->text[r->n] = '\0';
}

// Sleeps until a byte or a key comes, at most a tick and never past the
// time-out; a test's hook runs instead when set.
void wait_nap(Timer* t) {
    if (md_idle) {
        md_idle();
        return;
    }
    int32_t left_ms = tmr_left(t) * 10;
    pc_wait(left_ms < kNapMs ? static_cast<int>(left_ms) : kNapMs);
}

int16_t wait_loop(Timer* t, const char* expect) {
    Recent recent = {};
    recent_seed(&recent);
    int16_t result = recent_match(&recent, expect) ? 2 : 1;
    int keep = str_len(expect) - 1;
    md_flush();
    for (;;) {
        if (tmr_left(t) == 0) break;
        if (esc_waits()) return 0;
        if (com_status(cfg.port, 2) != 0) {
            if (result == 2) break;
            wait_nap(t);
            continue;
        }
        int b = com_getc(cfg.port);
        if (b < 0) {
            err_win(kErrReceive, b, cfg.mac_err);
            continue;
        }
        displ_rx(static_cast<int8_t>(b), &tx_wn, &rx_wn);
        recent_add(&recent, b);
        if (result == 2)
            seen_add(b);
        else if (recent_match(&recent, expect))
            result = 2;
        recent_restart(&recent, keep);
        if (ki_chk() == K_ESC || ki_chk() == K_BREAK) return 0;
        if (result == 2 && com_status(cfg.port, 2) != 0) break;
    }
    return result;
}

}  // namespace

int16_t mac_wait() {
    int fig = str_anyof("0123456789", mac_buf);
    if (fig < 0) return -1;
    int16_t secs = wait_secs(fig);
    char expect[kExpectMax + 1];
    wait_text(expect);
    Timer* t = tmr_start(static_cast<int32_t>(secs) * 100);
    int16_t result = wait_loop(t, expect);
    tmr_free(t);
    com_delay(kWaitEndTicks);
    return result;
}

int16_t run_macfile(int16_t mode) {
    csr_show();
    if (mode >= 1) str_fill(fname_buf, kFnameCap, 0);
    if (mode == 1) ask_name();
    if (mode >= 2) macro_name(mode);
    DFile* f = mode >= 0 ? dos_fopen(fname_buf, "rb") : nullptr;
    if (!f) {
        err_win(kErrFile, 0, cfg.mac_err);
        return 1;
    }
    // A message counts as sent only if the device stayed there throughout:
    // a loss drops what the transmit buffer still held. A loss from before
    // is reported first, so that one found afterwards is this send's.
    if (mode == 0) port_gone();
    run_state(1);
    seen_clear();
    int16_t result = play_file(f, mode);
    if (mode == 0 && port_gone() && result == 0) result = kShort;
    dos_fclose(f);
    run_state(0);
    return result;
}

void select_mac() {
    WINDOW w;
    defs_wn(&w, 3, 40, 10, 27, WN_DOUBLE);
    title_wn(&w, "Select Macro or ESC", 0);
    w.attr = 0x01;
    MFILE* mf = mf_def("macmenu.tlm", kMenuLines, kMenuWidth);
    if (mf && mf_rd(mf) == 0) {
        w.mf = mf;
        int k = menu2(&w, kMenuLines, kMenuWidth, 1, 1);
        if (k > 0) {
            cfg.mac_err = 1;
            run_macfile(static_cast<int16_t>(k));
            cfg.mac_err = 0;
        }
    }
    free_mem(mf);
    csr_show();
}
