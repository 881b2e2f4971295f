// File transfer over the line in four modes (ASCII, ASCII with ^Z, binary,
// XMODEM), the file-name and size prompt, and the receive window to a file.
#include <cstring>
#include <iterator>

#include "features/features.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

int xf_stall_secs = 30;

namespace {

constexpr int kTicksPerSec = 18;
constexpr int kNameField = 40;
constexpr int kSizeField = 8;
constexpr int kShowEvery = 256;  // ASCII receive shows the count past this
constexpr int kRxWinRows = 23;   // the receive window's rectangle, border included
constexpr int kStatusCap = 98;
constexpr int kEsc = 27;

enum Mode { kAscii = 1, kAsciiZ = 2, kBinary = 3, kXmodem = 4 };
enum Dir { kRx, kTx };

const char* const kModeLines[] = {
    "1 - ASCII       ", "2 - ASCII w/^Z  ", "3 - Binary      ", "4 - X-Modem     ",
    "reserved        ", "reserved        ", "reserved        ",
};

struct DirText {
    const char* menu_title;
    const char* win_title;
    const char* mode_title[3];
    int err_row;
};

const DirText kText[] = {
    {"RX File",
     " Rx File / Press ESC to return ",
     {"ASCII Receive File          ", "ASCII w/^Z  Receive File    ",
      "Pure BINARY Receive Operation"},
     5},
    {"TX File",
     " Tx File / Press ESC to return ",
     {"ASCII file transmit         ", "ASCII with ^Z file transmit ",
      "Pure BINARY Transmit Operation    "},
     2},
};

// The transfer under way (owned by file transfer while rx_file or tx_file
// runs): its window, the open file (a received one beside its name until it
// came well), whether 8 data bits were forced.
struct Xfer {
    WINDOW wn;
    DFile* fp;
    DRxFile rx;
    int dir;
    int mode;
    bool forced8;
    int32_t count;
    int16_t chunk;
} g_xf;

void put(int row, int col, const char* text) {
    v_plst(row, col, text, &g_xf.wn);
}

void put_num(int row, int col, int32_t v) {
    char buf[34];
    put(row, col, ltos(buf, sizeof buf, v, 10));
}

// ESC waiting (taken) or Ctrl-Break waiting (left for the main loop); any
// other key is thrown away.
int esc_waiting() {
    int16_t k = ki_chk();
    if (k == K_BREAK) return 1;
    if (k == 0) return 0;
    return ki() == K_ESC ? 1 : 0;
}

// One pass of a transfer loop with nothing to do: the test hook or a nap
// that ends early on a key or a received byte.
void idle() {
    if (md_idle) md_idle();
    pc_wait(55);
}

int pause_ticks() {
    int t = kTicksPerSec * cfg.pace_secs;
    return t > 0 ? t : 1;
}

void set_eight() {
    if (cfg.data_bits != 7) return;
    cfg.data_bits = 8;
    g_xf.forced8 = true;
}

void restore_seven() {
    if (!g_xf.forced8) return;
    g_xf.forced8 = false;
    cfg.data_bits = 7;
    port_ctl(kPortReset);
}

// Closes the transfer's file; false when its last writes failed. A received
// file takes its name's place only when good.
bool close_file(bool good) {
    if (!g_xf.fp) return true;
    bool ok = (g_xf.dir == kRx ? dos_rx_close(&g_xf.rx, good) : dos_fclose(g_xf.fp)) == 0;
    g_xf.fp = nullptr;
    return ok;
}

void done_rows() {
    put(6, 1, "File transfer completed.");
    put(7, 1, "Press  Esc to normalize.");
}

void leave_window() {
    unset_wn(&g_xf.wn);
    if (g_xf.dir == kTx) kb_flush();
    csr_show();
}

// The error display: "Error Code #" and the failing value, then ESC.
void end_error(int value) {
    close_file(false);
    restore_seven();
    int row = kText[g_xf.dir].err_row;
    put(row, 1, "Error Code #                ");
    put_num(row, 14, value);
    esc_wait(nullptr);
    leave_window();
}

// Ends a receive as completed, or with the error display when the file's
// last writes did not reach the disk.
void end_rx_done() {
    if (!close_file(true)) return end_error(-1);
    csr_hide();
    done_rows();
    esc_wait(nullptr);
    restore_seven();
    csr_show();
    unset_wn(&g_xf.wn);
}

// The transmit buffer must empty before "completed" means anything; ESC
// gives up the wait.
void drain_tx() {
    while (com_status(cfg.port, 5) == 0) {
        if (esc_waiting()) return;
        if (md_idle) md_idle();
        com_delay(pause_ticks());
    }
}

void end_tx_done() {
    close_file(true);
    drain_tx();
    done_rows();
    esc_wait(nullptr);
    restore_seven();
    leave_window();
}

// ---------------------------------------------------------------- receive

// What one received byte did: go on, completed, or the error display with value.
struct Step {
    enum { kGo, kDone, kFail } what;
    int value;
};

Step rx_step(int32_t expect) {
    int c = com_getc(cfg.port);
    if (c < 0) return {Step::kFail, c};
    bool wrote = dos_fputc(c, g_xf.fp) >= 0;
    ++g_xf.count;
    ++g_xf.chunk;
    if (!wrote) return {Step::kFail, -1};
    if (g_xf.count == expect) {
        put_num(3, 22, g_xf.count);
        return {Step::kDone, 0};
    }
    bool show = g_xf.mode == kBinary ? g_xf.chunk == cfg.pace_cnt : g_xf.chunk > kShowEvery;
    if (show) {
        put_num(3, 22, g_xf.count);
        g_xf.chunk = 0;
    }
    return {Step::kGo, 0};
}

void rx_loop(int32_t expect) {
    g_xf.count = 0;
    g_xf.chunk = 0;
    kb_flush();
    for (;;) {
        if (esc_waiting()) return end_rx_done();
        if (com_status(cfg.port, 2) == 1) {
            idle();
            continue;
        }
        Step s = rx_step(expect);
        if (s.what == Step::kFail) return end_error(s.value);
        if (s.what == Step::kDone) return end_rx_done();
    }
}

void rx_run(int32_t expect) {
    if (g_xf.mode == kXmodem) {
        put(0, 1, "File Name:");
        put(0, 12, fname_buf);
        int rc = xm_recv(cfg.port, fname_buf, xm_show, kEsc);
        return rc == 0 ? end_rx_done() : end_error(rc);
    }
    if (g_xf.mode > kXmodem) return end_rx_done();
    // cppcheck-suppress arrayIndexOutOfBoundsCond ; kXmodem returned above: mode is 1 to 3
    put(0, 1, kText[kRx].mode_title[g_xf.mode - 1]);
    if (g_xf.mode == kBinary) {
        set_eight();
        if (g_xf.forced8 && port_ctl(kPortReset) != 0) return end_error(port_err);
    }
    rx_loop(expect);
}

// ---------------------------------------------------------------- transmit

// Queues one byte, waiting a tick at a time while the transmit buffer is
// full: XON/XOFF may hold the line for a while. 0 queued, 1 ESC, else the
// kit's refusal (a line that took nothing for xf_stall_secs gives -9).
int tx_put(int b) {
    uint32_t start = pc_ticks();
    for (;;) {
        int rc = com_putc(cfg.port, b);
        if (rc != kComTxFull) return rc;
        if (esc_waiting()) return 1;
        if (pc_ticks() - start > static_cast<uint32_t>(xf_stall_secs) * kTicksPerSec) return rc;
        if (md_idle) md_idle();
        com_delay(1);
    }
}

// A file that could not be read to its end is no completed transfer.
void tx_eof() {
    bool failed = dos_ferror(g_xf.fp) != 0;
    if (failed) return end_error(-1);
    if (g_xf.mode != kBinary) com_putc(cfg.port, cfg.eof_char);
    if (g_xf.mode == kBinary) put_num(3, 17, g_xf.count);
    end_tx_done();
}

void tx_pace() {
    if (g_xf.chunk != cfg.pace_cnt) return;
    if (g_xf.mode == kBinary) put_num(3, 17, g_xf.count);
    com_delay(kTicksPerSec * cfg.pace_secs);
    g_xf.chunk = 0;
}

void tx_loop() {
    g_xf.count = 0;
    g_xf.chunk = 0;
    kb_flush();
    bool ascii = g_xf.mode != kBinary;
    for (;;) {
        if (esc_waiting()) return end_tx_done();
        int b = dos_fgetc(g_xf.fp);
        if (b < 0) return tx_eof();
        if (ascii && b >= 0x80) continue;
        if (!ascii || b != 0x1A) {
            int rc = tx_put(b);
            if (rc == 1) return end_tx_done();
            if (rc != 0) return end_error(rc);
        }
        ++g_xf.count;
        ++g_xf.chunk;
        if (ascii) put_num(3, 17, g_xf.count);
        tx_pace();
    }
}

void tx_run() {
    if (g_xf.mode == kXmodem) {
        put(0, 1, "X-Modem Operation");
        put(1, 1, "File Name:");
        put(1, 12, fname_buf);
        int rc = xm_send(cfg.port, fname_buf, 0, xm_show, kEsc);
        return rc == 0 ? end_tx_done() : end_error(rc);
    }
    if (g_xf.mode > kXmodem) return end_tx_done();
    if (g_xf.mode == kBinary) {
        set_eight();
        if (g_xf.forced8 && port_ctl(kPortReset) != 0) return end_error(port_err);
    }
    // cppcheck-suppress arrayIndexOutOfBoundsCond ; kXmodem returned above: mode is 1 to 3
    put(0, 1, kText[kTx].mode_title[g_xf.mode - 1]);
    tx_loop();
}

// ---------------------------------------------------------------- common start

int mode_menu(int dir) {
    WINDOW m;
    defs_wn(&m, 5, 45, 9, 20, WN_DOUBLE);
    m.attr = 0x01;
    title_wn(&m, kText[dir].menu_title, 0);
    MFILE* mf = mf_def(nullptr, 12, 18);
    if (!mf) return 0;
    for (int i = 0; i < static_cast<int>(std::size(kModeLines)); ++i)
        mf_rwrpl(kModeLines[i], i, mf);
    m.mf = mf;
    int item = menu2(&m, 4, 16, 1, 1);
    m.mf = nullptr;
    free_mem(mf);
    return item;
}

void define_window(int dir) {
    defs_wn(&g_xf.wn, 5, 40, 10, 38, WN_DOUBLE);
    g_xf.wn.attr = 0x01;
    g_xf.wn.opts = WN_SAVE | WN_NOCLR;
    title_wn(&g_xf.wn, kText[dir].win_title, 0);
}

// The size of the file to send: the directory's, or the open file's length
// for a name the directory search cannot express (not 8.3).
int32_t tx_size(const DirEnt& e, bool found) {
    if (found) return static_cast<int32_t>(e.size);
    if (!g_xf.fp || dos_fseek(g_xf.fp, 0, 2) != 0) return 0;
    long n = dos_ftell(g_xf.fp);
    dos_fseek(g_xf.fp, 0, 0);
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

// Opens the file (not for XMODEM); false after the open-failure display.
bool open_file(int dir) {
    if (g_xf.mode == kXmodem) return true;
    g_xf.fp = dir == kRx ? dos_rx_open(&g_xf.rx, fname_buf) : dos_fopen(fname_buf, "rb");
    if (g_xf.fp) return true;
    put(1, 1, " Error Detected in File Open");
    put(3, 1, " Press ESC to normalize ");
    esc_wait(nullptr);
    unset_wn(&g_xf.wn);
    csr_show();
    return false;
}

void xfer(int dir) {
    g_xf.dir = dir;
    g_xf.fp = nullptr;
    g_xf.forced8 = false;
    g_xf.mode = mode_menu(dir);
    if (g_xf.mode == 0) return;
    define_window(dir);
    file_prompt(1);
    DirEnt e{};
    bool found = dir == kTx && dir_stat(fname_buf, 0, &e) == 0;
    set_wn(&g_xf.wn);
    csr_hide();
    if (!open_file(dir)) return;
    if (g_xf.mode == kXmodem) return dir == kRx ? rx_run(0) : tx_run();
    put(1, 1, "File Name:");
    put(1, 12, fname_buf);
    if (dir == kRx) {
        int32_t expect = file_prompt(2);
        put(2, 1, "Characters Expected:");
        put_num(2, 22, expect);
        put(3, 1, "Characters Received:");
        return rx_run(expect);
    }
    put(2, 1, "File Size:");
    put_num(2, 12, tx_size(e, found));
    put(3, 1, "Characters Sent:            ");
    put(4, 1, "Wait time every:             ");
    put_num(4, 17, cfg.pace_cnt);
    tx_run();
}

}  // namespace

int32_t file_prompt(int kind) {
    if (kind == 1) {
        get_data(5, 15, " File Name:", def_pic('X', kNameField), GD_FILE, fname_buf);
        return 0;
    }
    int32_t size = 0;
    get_data(5, 15, " File Size:", def_pic('9', kSizeField), GD_LONG, &size);
    return size;
}

// Each status row is blanked to the window's edge first, so that a short
// line does not leave the end of a longer one behind it.
void xm_show(const char* text) {
    char buf[kStatusCap + 1] = {};
    std::strncpy(buf, text ? text : "", kStatusCap);
    char blank[kCols + 1];
    str_fill(blank, wn_in_cols(&g_xf.wn) - 1, ' ');
    int dash = str_chr('-', buf);
    const char* second = dash < 0 ? buf : buf + dash + 1;
    if (dash >= 0) buf[dash] = '\0';
    put(2, 1, blank);
    put(3, 1, blank);
    put(2, 1, buf);
    put(3, 1, second);
}

void tx_file() {
    xfer(kTx);
}

void rx_file() {
    xfer(kRx);
}

void rx_disc() {
    file_prompt(1);
    WINDOW area;
    defs_wn(&area, rx_wn.row, rx_wn.col, kRxWinRows, rx_wn.cols, WN_NOBORDER);
    if (copy_wc(&area, fname_buf) != 0) err_win(kErrFile, 0, cfg.mac_err);
}
