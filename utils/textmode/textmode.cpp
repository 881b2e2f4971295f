// textmode: puts the display into BIOS video mode 2 (80 x 25 text, colour
// burst off) and ends. The mode change clears the screen and homes the
// cursor; that cleared screen is what stays on the terminal afterwards.
#include <cstdio>

#include "platform/pc/host_terminal.h"
#include "platform/pc/pc.h"
#include "services/services.h"

int main() {
    HostTerminalOptions opt;
    opt.alt_screen = false;  // the alternate screen would take the result away at the end
    Host* host = host_terminal_create(opt);
    if (host == nullptr) {
        fprintf(stderr, "textmode: %s\n", host_terminal_error());
        return 1;
    }
    pc_start(host);
    Regs r{};
    r.ax = 0x0002;  // AH 00h set video mode, AL mode 2
    sys_int(0x10, &r);
    pc_stop();
    return 0;
}
