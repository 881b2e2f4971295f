// The program's entry: the emulated PC on the real terminal, start-up, the
// main loop, shutdown.
#include <cstdio>
#include <cstring>

#include "control/control.h"
#include "platform/comm/comm.h"
#include "platform/pc/host_terminal.h"
#include "talvorn_version.h"

namespace {

bool is_option(const char* arg, const char* long_name, const char* short_name) {
    return std::strcmp(arg, long_name) == 0 || std::strcmp(arg, short_name) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && is_option(argv[1], "--help", "-h")) {
        std::fputs(wiring_help(), stdout);
        return 0;
    }
    if (argc == 2 && is_option(argv[1], "--list", "-l"))
        return com_list("/sys", "/dev", stdout, stderr) == kComOk ? 0 : kExitRefused;
    if (argc == 2 && is_option(argv[1], "--version", "-V")) {
        std::printf(
            "talvorn (TALVORN II) %s\n"
            "Free software under the GNU General Public License, version 2 or later;\n"
            "there is NO WARRANTY. See the file LICENSE, or /usr/share/doc/talvorn/copyright.\n",
            TALVORN_VERSION);
        return 0;
    }
    HostTerminalOptions opt;
    opt.alt_screen = true;
    Host* host = host_terminal_create(opt);
    if (!host) {
        std::fprintf(stderr, "talvorn: %s\n", host_terminal_error());
        return kExitRefused;
    }
    pc_start(host);
    // The start directory is drive C:'s root, so that DOS's short current
    // directory and search paths hold however deep it lies.
    dos_set_root(".");
    int ran = start_up(argc, argv) == 0;
    if (ran) process(&tx_wn, &rx_wn);
    shut_down(ran);
}
