// The library's one fatal error path.
#include <cstdio>

#include "services/services.h"

void (*sys_cleanup1)() = nullptr;
void (*sys_cleanup2)() = nullptr;

namespace {

bool fatal_running = false;

// Teletype alone for the control characters; printable ones are first
// written with the message attribute so they stand out on the screen.
void bios_putc(char c) {
    Regs r{};
    bool control = c == '\a' || c == '\b' || c == '\n' || c == '\r';
    if (!control) {
        r.ax = static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(c));
        r.bx = 0x0070;
        r.cx = 1;
        sys_int(0x10, &r);
    }
    r = Regs{};
    r.ax = static_cast<uint16_t>(0x0E00 | static_cast<uint8_t>(c));
    sys_int(0x10, &r);
}

void bios_puts(const char* s) {
    while (*s) bios_putc(*s++);
}

}  // namespace

void sys_fatal(int code) {
    // A clean-up action that fails fatally itself must not run the actions again.
    if (!fatal_running) {
        fatal_running = true;
        if (sys_cleanup1) sys_cleanup1();
        if (sys_cleanup2) sys_cleanup2();
    }
    // The host terminal goes back first so that the message can be read.
    pc_release();
    char num[16];
    std::snprintf(num, sizeof num, "%d", code);
    bios_puts("Untrapped error : SyLongJmp (");
    bios_puts(num);
    bios_puts(")\n\r");
    Regs r{};
    r.ax = static_cast<uint16_t>(0x4C00 | (code & 0xFF));
    sys_dos(&r);
    // DOS function 4Ch does not come back; should it, end the process anyway.
    pc_exit(code & 0xFF);
}
