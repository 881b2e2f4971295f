// The exit question and the way out: exit macro, drain, close, screen given
// back; status 0 after a run, 1 after a refused start.
#include <cstdio>

#include "control/control.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "services/services.h"
#include "term/settings.h"

namespace {

// A remote that holds the line with XOFF or CTS low would keep the queue
// full for ever; the drain gives up after this many ticks without progress.
constexpr int kStallTicks = 182;

void drain() {
    int left = com_status(cfg.port, kStTxCount);
    int stalled = 0;
    while (com_status(cfg.port, kStTxDone) == 0 && stalled < kStallTicks) {
        com_delay(1);
        int now = com_status(cfg.port, kStTxCount);
        stalled = now < left ? 0 : stalled + 1;
        left = now;
    }
}

// What the operator can do about a port the kit would not open, when the
// kit itself had nothing to say.
const char* port_advice(int code) {
    switch (code) {
        case kComBufSize:
            return "a ring buffer size on line 1 of the settings file is below 2";
        case kComBadArg:
            return "the line settings on line 1 of the settings file were refused";
        case kComNoMem:
            return "not enough memory for the ring buffers";
        case kComNameLong:
            return "the device name is too long: set TALVORN_COM1 or TALVORN_COM2 to a shorter "
                   "path";
        case kComBadPort:
            return "the port number on line 1 of the settings file must be 1 or 2";
        default:
            return "the comm kit refused the port";
    }
}

void port_line(char* buf, int cap) {
    const char* why = com_errtext(cfg.port);
    if (why && *why) {
        snprintf(buf, cap, "talvorn: cannot open COM%d: %s\n", cfg.port + 1, why);
        return;
    }
    snprintf(buf, cap, "talvorn: cannot open COM%d (%s): error %d: %s\n", cfg.port + 1,
             com_device(cfg.port), port_err, port_advice(port_err));
}

// The line on standard error has to come after the screen is given back,
// or the terminal's restore would wipe it.
[[noreturn]] void end_port_failed() {
    char line[400];
    port_line(line, sizeof line);
    for (int p = 0; p < kComPorts; ++p) com_close(p);
    pc_stop();
    fputs(line, stderr);
    pc_exit(kExitRefused);
}

}  // namespace

int do_exit() {
    csr_hide();
    WINDOW w;
    defs_wn(&w, 4, 50, 3, 25, WN_DOUBLE);
    title_wn(&w, " Exit Window ", 0);
    w.attr = 4;
    w.battr = 6;
    w.opts |= WN_MARGIN;
    if (set_wn(&w) == 0) {
        pc_con_puts("error in setup of status window  # 0");
        md_key();
    }
    v_plst(0, 0, "Wish to EXIT?  (Y,n)", &w);
    md_flush();
    alarm(kAlarmBeep);
    int result = -1;
    while (result < 0) {
        switch (md_key()) {
            case K_CR:
            case 'Y':
            case 'y':
            case K_BREAK:
                result = 1;
                break;
            case 'N':
            case 'n':
                result = 0;
                break;
            default:
                break;
        }
    }
    unset_wn(&w);
    csr_show();
    return result;
}

void shut_down(int ran) {
    if (ran) {
        find_mac(kMacExit);
        play_mac(0);
        drain();
        port_ctl(kPortClose);
        unset_wn(&rx_wn);
        cls();
        dos_closeall();
    }
    scr_clear();
    csr_goto(0, 0);
    if (!ran && port_err != 0) end_port_failed();
    com_exit(ran ? 0 : kExitRefused);
}
