// The program's entry: the emulated PC on the real terminal, start-up, the
// main loop, shutdown.
#include <cstdio>
#include <cstring>

#include "control/control.h"
#include "platform/pc/host_terminal.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(wiring_help(), stdout);
        return 0;
    }
    HostTerminalOptions opt;
    opt.alt_screen = true;
    Host* host = host_terminal_create(opt);
    if (!host) {
        std::fprintf(stderr, "talvorn: %s\n", host_terminal_error());
        return 1;
    }
    pc_start(host);
    // The start directory is drive C:'s root, so that DOS's short current
    // directory and search paths hold however deep it lies.
    dos_set_root(".");
    int ran = start_up(argc, argv) == 0;
    if (ran) process(&tx_wn, &rx_wn);
    shut_down(ran);
}
