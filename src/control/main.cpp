// The program's entry: the command line, the emulated PC on the real
// terminal, start-up, the main loop, shutdown.
#include <cstdio>

#include "control/control.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/pc/host_terminal.h"
#include "talvorn_version.h"

int main(int argc, char** argv) {
    CmdLine args = cmdline_parse(argc, argv);
    switch (args.action) {
        case CmdLine::kHelp:
            std::fputs(wiring_help(), stdout);
            return 0;
        case CmdLine::kList:
            return com_list("/sys", "/dev", stdout, stderr) == kComOk ? 0 : kExitRefused;
        case CmdLine::kVersion:
            std::printf(
                "talvorn (TALVORN II) %s\n"
                "Free software under the GNU General Public License, version 2 or later;\n"
                "there is NO WARRANTY. See the file LICENSE, or "
                "/usr/share/doc/talvorn/copyright.\n",
                TALVORN_VERSION);
            return 0;
        case CmdLine::kRefused:
            std::fprintf(stderr, "%s\n", args.error);
            return kExitRefused;
        case CmdLine::kRun:
            break;
    }
    HostTerminalOptions opt;
    opt.alt_screen = true;
    opt.code_points = (args.display & kDispUtf8) != 0;
    Host* host = host_terminal_create(opt);
    if (!host) {
        std::fprintf(stderr, "talvorn: %s\n", host_terminal_error());
        return kExitRefused;
    }
    pc_start(host);
    // The start directory is drive C:'s root, so that DOS's short current
    // directory and search paths hold however deep it lies.
    dos_set_root(".");
    int ran = start_up(args) == 0;
    if (ran) process(&tx_wn, &rx_wn);
    shut_down(ran);
}
