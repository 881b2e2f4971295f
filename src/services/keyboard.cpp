// The keyboard as a raw key source: DOS console input first, then the BIOS
// keyboard for good once DOS runs dry.
#include <cstdint>

#include "services/services.h"
#include "services/wait.h"

namespace {

// Runs of scan codes that translate in order: to base + position, or to
// base + the character at that position.
struct ScanRun {
    uint8_t first, last;
    int base;
    const char* chars;
};

constexpr ScanRun kScanRuns[] = {
    {0x3B, 0x44, 0x201, nullptr},  // F1-F10
    {0x54, 0x71, 0x20B, nullptr},  // Shift-, Ctrl-, Alt-F1-F10
    // Alt with the QWERTY rows, blanks where no letter sits.
    {0x10, 0x32, 0x400, "QWERTYUIOP    ASDFGHJKL     ZXCVBNM"},
    {0x78, 0x83, 0x400, "1234567890-="},  // Alt with the top row of figures
};

struct ScanCode {
    uint8_t scan;
    int16_t code;
};

// Keys without a character that are neither F-keys nor Alt combinations.
constexpr ScanCode kScanCodes[] = {
    {0x0F, 0x114},                                               // Shift-Tab
    {0x4F, 0x101}, {0x50, 0x102}, {0x51, 0x103}, {0x4B, 0x104},  // End Down PgDn Left
    {0x4D, 0x106}, {0x47, 0x107}, {0x48, 0x108}, {0x49, 0x109},  // Right Home Up PgUp
    {0x52, 0x301}, {0x53, 0x302}, {0x72, 0x303},                 // Ins Del Ctrl-PrtSc
    {0x73, 0x10E}, {0x74, 0x110}, {0x75, 0x10B},                 // Ctrl-Left Ctrl-Right Ctrl-End
    {0x76, 0x10D}, {0x77, 0x111}, {0x84, 0x113},                 // Ctrl-PgDn Ctrl-Home Ctrl-PgUp
};

// Keypad keys whose character is shared with the main keyboard.
constexpr struct {
    uint16_t word;
    int16_t code;
} kKeypad[] = {{0x372A, 0x304}, {0x4A2D, 0x305}, {0x4E2B, 0x306}};

int scan_code(uint8_t scan) {
    for (const ScanRun& r : kScanRuns) {
        if (scan < r.first || scan > r.last) continue;
        int at = scan - r.first;
        return r.base + (r.chars ? r.chars[at] : at);
    }
    for (const ScanCode& s : kScanCodes)
        if (s.scan == scan) return s.code;
    return 0;
}

Regs bios(uint16_t ax) {
    Regs r{};
    r.ax = ax;
    sys_int(0x16, &r);
    return r;
}

int bios_probe() {
    bios(0x0100);
    return (sys_flags & kFlagZero) ? 0 : 1;
}

int bios_reader() {
    return kb_code(bios(0x0000).ax);
}

Regs dos(uint16_t ax) {
    Regs r{};
    r.ax = ax;
    sys_dos(&r);
    return r;
}

int dos_probe() {
    return reg_lo(dos(0x0B00).ax) ? 1 : 0;
}

int dos_getch() {
    return reg_lo(dos(0x0700).ax);
}

// DOS console input has run dry (or gave ^Z, its end of input): the BIOS
// keyboard serves both hooks from now on. With no BIOS key waiting either the
// code is 0, which kb_wait passes over, so its time limit still holds.
int switch_to_bios() {
    kb_probe = bios_probe;
    kb_reader = bios_reader;
    return bios_probe() ? bios_reader() : 0;
}

int dos_reader() {
    for (;;) {
        if (!dos_probe()) return switch_to_bios();
        int c = dos_getch();
        if (c == 0x1A) return switch_to_bios();
        if (c == 0x0A) continue;
        if (c == 0) return kb_code(static_cast<uint16_t>(dos_getch() << 8));
        return kb_code(static_cast<uint16_t>(c));
    }
}

}  // namespace

int (*kb_probe)() = dos_probe;
int (*kb_reader)() = dos_reader;

int kb_code(uint16_t word) {
    if (word == 0) return 0x307;
    for (const auto& k : kKeypad)
        if (k.word == word) return k.code;
    if (reg_lo(word)) return reg_lo(word);
    return scan_code(reg_hi(word));
}

// A key word of 0 (Ctrl-Break: the break key or SIGINT, SIGTERM, SIGHUP)
// asks the program to end; thrown away here, a signal during a transfer
// or a message run would leave the program running.
void kb_flush() {
    for (;;) {
        Regs r = bios(0x0100);
        if ((sys_flags & kFlagZero) || r.ax == 0) return;
        bios(0x0000);
    }
}

int kb_esc() {
    if (!bios_probe()) return 0;
    return reg_lo(bios(0x0000).ax) == 0x1B ? 1 : 0;
}

// Wait-for-ESC loops alternate kb_esc and kb_poll; sleeping here when no key
// waits is what keeps those loops from spinning.
int kb_poll() {
    if (kb_probe()) return 1;
    sys_nap(wait_slice(INT32_MAX), true);
    return kb_probe();
}

int kb_wait(int32_t n) {
    Timer* t = tmr_start(n);
    int code = 0;
    for (int32_t left = tmr_left(t); code == 0; left = tmr_left(t)) {
        if (kb_probe()) {
            code = kb_reader();
        } else if (left == 0) {
            code = -1;
        } else {
            sys_nap(wait_slice(left), true);
        }
    }
    tmr_free(t);
    return code;
}
