// The printer: the DOS printer device or a BIOS printer port.
#include "services/services.h"

namespace {

constexpr int kDosPrinter = -1;
constexpr int kReadyStatus = 0x90;  // not busy, selected
constexpr int kReadyMask = 0xB8;    // not busy, selected, paper out, I/O error
constexpr int kNotBusy = 0x80;
constexpr int kBusyTries = 5;

int prn_port = kDosPrinter;  // owned by prn_select

int bios_status(uint8_t fn) {
    Regs r{};
    reg_sethi(r.ax, fn);
    r.dx = static_cast<uint16_t>(prn_port);
    sys_int(0x17, &r);
    return reg_hi(r.ax);
}

}  // namespace

int prn_select(int p) {
    prn_port = p < 0 ? kDosPrinter : p;
    if (prn_port == kDosPrinter) return kReadyStatus;
    return bios_status(0x01);
}

int prn_ready() {
    if (prn_port == kDosPrinter) return 1;
    for (int i = 0; i < kBusyTries && !(bios_status(0x02) & kNotBusy); ++i) sys_delay(5);
    return (bios_status(0x02) & kReadyMask) == kReadyStatus ? 1 : 0;
}
