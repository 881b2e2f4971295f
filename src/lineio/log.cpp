// The disk log and the printer log of the traffic.
#include <cstdio>

#include "lineio/lineio.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

DFile* log_fp = nullptr;

namespace {

constexpr int kNameCap = 79;    // characters of the log name
constexpr int kNameField = 40;  // the entry field, widened for a longer default
constexpr int kNoCode = 999;    // a printer code that writes nothing
constexpr int kLogRow = 10;
constexpr int kLogCol = 5;

// The printer stream of the log: opened at the first byte that needs it and
// kept while the log runs; and whether the operator has been told that the
// printer lost bytes (owned by the printer log).
DFile* prn_fp = nullptr;
bool prn_told = false;

// Whether the next byte the disk log takes begins one of its lines: at the
// log's start and after each line feed; and whether its lines are stamped,
// as the wiring said when it was switched on (owned by the disk log).
bool log_at_line = true;
bool log_stamped = false;

// The log never waits for the printer: received bytes must go on being
// taken while a spooler or a device does not read.
DFile* prn() {
    if (prn_fp) return prn_fp;
    prn_fp = dos_fopen("PRN", "wb");
    if (prn_fp) dos_fnowait(prn_fp);
    return prn_fp;
}

int prn_put(int b) {
    DFile* f = prn();
    return f ? dos_fputc(b & 0xFF, f) : -1;
}

// The stream's buffer is lost with a failed write; a fresh one is opened
// at the next byte.
void prn_drop() {
    if (prn_fp) dos_fclose(prn_fp);
    prn_fp = nullptr;
    prn_told = false;
}

// A printer that stopped taking bytes beyond what is kept for it loses
// them: the operator is told once, and again only after it has caught up
// and lost bytes anew.
void prn_check_lost() {
    bool lost = prn_fp && dos_flost(prn_fp);
    if (lost && !prn_told) err_win(kErrPrinter, -1, cfg.mac_err);
    prn_told = lost;
}

// A line end reaches the printer at once, not when a block is full.
void prn_line_end() {
    if (!prn_fp) return;
    dos_fflush(prn_fp);
    prn_check_lost();
}

void log_name(char* name) {
    str_fill(name, kNameCap, 0);
    str_join(name, kNameCap + 1, cfg.log_dir, "TALVORN.LOG");
}

void log_open() {
    char name[kNameCap + 1];
    log_name(name);
    // A default that fills the usual field gets the whole name buffer, so
    // it can still be edited at its end.
    int width = str_len(name) < kNameField ? kNameField : kNameCap;
    int end =
        get_data(kLogRow, kLogCol, "Log Name, 'CR' defaults:", def_pic('X', width), GD_FILE, name);
    if (end != K_CR) log_name(name);
    log_fp = dos_fopen(name, cfg.log_mode == 1 ? "wb" : "ab");
    if (!log_fp) {
        err_win(kErrFile, 0, cfg.mac_err);
        return;
    }
    cfg.disk_log = 1;
    log_at_line = true;
    log_stamped = wiring_log_time();
    up_status(&fk_wn);
}

// Switched off without a window; returns 0, or -1 when what was still
// buffered could not be written.
int log_close() {
    int rc = log_fp ? dos_fclose(log_fp) : 0;
    log_fp = nullptr;
    cfg.disk_log = 0;
    log_at_line = true;
    log_stamped = false;
    up_status(&fk_wn);
    return rc;
}

// A capture that cannot reach the disk (a full disk) must not go on
// silently: the log goes off and the operator is told, once.
void log_failed() {
    log_close();
    err_win(kErrFile, 0, cfg.mac_err);
}

// With the stamps wired on, a line of the log begins with the local time
// its first byte was logged at ("2027-01-04T09:21:07.123 "). Whatever
// wrote that byte, received or typed, the line has one stamp. False when
// the log went off.
bool log_begin_line() {
    if (!log_at_line) return true;
    log_at_line = false;
    if (!log_stamped) return true;
    int ms = 0;
    LocalTime t = pc_local_ms(&ms);
    char stamp[96];  // room for seven ints of any value
    int n = std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03d ", t.year,
                          t.month, t.day, t.hour, t.minute, t.second, ms);
    size_t len = n > 0 ? static_cast<size_t>(n) : 0;
    if (dos_fwrite(stamp, 1, len, log_fp) == len) return true;
    log_failed();
    return false;
}

// A line end reaches the disk at once, so a crash costs at most the line
// being written.
void log_put(int c) {
    if (!log_begin_line()) return;
    if (dos_fputc(c & 0xFF, log_fp) < 0) {
        log_failed();
        return;
    }
    log_at_line = (c & 0xFF) == '\n';
    if ((c == '\r' || c == '\n') && dos_fflush(log_fp) != 0) log_failed();
}

}  // namespace

void disk_lg() {
    if (cfg.disk_log == 0) {
        log_open();
        return;
    }
    if (log_close() != 0) err_win(kErrFile, 0, cfg.mac_err);
}

void prt_lg() {
    if (cfg.prt_log == 0) {
        for (int16_t code : cfg.prt_on)
            if (code != kNoCode) prn_put(code);
        cfg.prt_log = 1;
        up_status(&fk_wn);
        return;
    }
    // The first switch-off code is written through to the printer, so a
    // printer that fails is known before the log is given up.
    // A printer that does not take it keeps its stream, and what is kept
    // for it, for the next attempt.
    if (cfg.prt_off[0] != kNoCode &&
        (prn_put(cfg.prt_off[0]) < 0 || dos_fflush(prn_fp) != 0 || dos_flost(prn_fp))) {
        if (!dos_flost(prn_fp)) prn_drop();
        prn_told = true;
        err_win(kErrPrinter, -1, cfg.mac_err);
        return;
    }
    for (int i = 1; i < kIniPrt; ++i)
        if (cfg.prt_off[i] != kNoCode) prn_put(cfg.prt_off[i]);
    prn_drop();
    cfg.prt_log = 0;
    up_status(&fk_wn);
}

void prt_rxch(int b) {
    prn_put(b);
    bool cr = (b & 0xFF) == K_CR;
    if (cr && cfg.lf_after_cr) prn_put('\n');
    if (cr || (b & 0xFF) == '\n') prn_line_end();
}

void lg_putc(int c) {
    if (cfg.disk_log && log_fp) log_put(c);
}

void lg_write(const uint8_t* s, int n) {
    if (!cfg.disk_log || !log_fp || n <= 0 || !log_begin_line()) return;
    if (dos_fwrite(s, 1, static_cast<size_t>(n), log_fp) != static_cast<size_t>(n)) log_failed();
}

void lg_puts(const char* s) {
    for (; *s; ++s) lg_putc(static_cast<unsigned char>(*s));
}
