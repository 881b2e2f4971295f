// Port control: the one routine that opens, re-programs and closes the line.
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "term/settings.h"
#include "term/term.h"

int port_err = 0;

namespace {

constexpr int kBoth = 3;  // receive and transmit
constexpr int kLowPct = 30;
constexpr int kHighPct = 70;
constexpr int kXon = 17;
constexpr int kXoff = 19;

// The flow-control calls cannot fail with these fixed arguments, so their
// results are not looked at.
void flow_on() {
    if (cfg.xflow == 1)
        com_xonxoff(cfg.port, kLowPct, kHighPct, kXon, kXoff);
    else
        com_hwflow(cfg.port, kLowPct, kHighPct, 1, 1);
}

int line_setup() {
    return com_setup(cfg.port, cfg.baud, cfg.parity, cfg.stop_bits, cfg.data_bits);
}

int refused(int code) {
    port_err = code;
    err_win(kErrPort, code, cfg.mac_err);
    return 1;
}

int port_open() {
    int rc = com_open(cfg.port, kBoth, cfg.rx_bufsz, cfg.tx_bufsz);
    if (rc != 0) return refused(rc);
    rc = line_setup();
    if (rc != 0) return refused(rc);
    com_dtr(cfg.port, 1);
    com_rts(cfg.port, 1);
    com_arm(cfg.port, kBoth);
    flow_on();
    return 0;
}

// The rings keep their bytes across a reset; only the line is re-programmed.
// A refused setup leaves the old settings in force, so the line is resumed
// rather than left dead until the program ends.
int port_reset() {
    com_irq_off(cfg.port, kBoth);
    int rc = line_setup();
    if (rc != 0) {
        com_irq_on(cfg.port, kBoth);
        return refused(rc);
    }
    com_rts(cfg.port, 1);
    com_dtr(cfg.port, 1);
    com_arm(cfg.port, kBoth);
    flow_on();
    com_irq_on(cfg.port, kBoth);
    return 0;
}

int port_close() {
    com_flush(cfg.port, kBoth);
    com_close(cfg.port);
    return 0;
}

}  // namespace

int port_gone() {
    int ev = com_event(cfg.port);
    if (ev == 0) return 0;
    err_win(kErrPort, ev, cfg.mac_err);
    return 1;
}

int port_ctl(int op) {
    switch (op) {
        case kPortOpen:
            return port_open();
        case kPortReset:
            return port_reset();
        case kPortClose:
            return port_close();
        default:
            return 0;
    }
}
