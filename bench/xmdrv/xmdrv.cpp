// xmdrv: one XMODEM transfer by the comm kit, for the benchmark harness.
//
//   xmdrv send|recv DEVICE FILE
//
// Opens DEVICE as COM1 with the sample settings' line and ring sizes, prints
// "ready" once the line is armed, waits for a line on standard input (so the
// harness starts its clock and the peer in a known order), then sends or
// receives FILE. Prints the kit's last status line, then keeps the line open
// until a second line or the end of standard input, as the terminal keeps
// its port open after a transfer (closing it at once would flush the last
// ACK before the peer has read it). Exit status 0 when the transfer
// succeeded, else the kit's result code.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/comm/comm.h"
#include "platform/pc/pc.h"

namespace {

constexpr int kRxBuf = 4096;  // the sample settings' receive and transmit rings
constexpr int kTxBuf = 2048;
constexpr int kBaud = 9600;  // a pseudo-terminal runs at its own pace
constexpr int kEsc = 27;

char last_status[128];

void keep_status(const char* s) {
    snprintf(last_status, sizeof last_status, "%s", s);
}

int usage() {
    fprintf(stderr, "usage: xmdrv send|recv DEVICE FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage();
    bool send = strcmp(argv[1], "send") == 0;
    if (!send && strcmp(argv[1], "recv") != 0) return usage();
    pc_start(host_headless_create());
    com_wire(0, argv[2]);
    if (com_open(0, 3, kRxBuf, kTxBuf) != kComOk || com_setup(0, kBaud, 0, 1, 8) != kComOk ||
        com_arm(0, 3) != kComOk) {
        fprintf(stderr, "xmdrv: cannot open %s: %s\n", argv[2], com_errtext(0));
        pc_stop();
        return 1;
    }
    printf("ready\n");
    fflush(stdout);
    char go[16];
    if (!fgets(go, sizeof go, stdin)) {
        com_close(0);
        pc_stop();
        return 1;
    }
    int rc =
        send ? xm_send(0, argv[3], 0, keep_status, kEsc) : xm_recv(0, argv[3], keep_status, kEsc);
    printf("%s\n", last_status);
    fflush(stdout);
    if (!fgets(go, sizeof go, stdin)) go[0] = 0;
    com_close(0);
    pc_stop();
    return rc;
}
