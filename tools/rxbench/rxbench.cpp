// rxbench: floods the line from the far end of a pseudo-terminal and runs the
// main loop's passes (key test, receive step, idle sleep) until every byte
// has gone through displ_rx into the receive window of the headless PC.
// Prints the bytes per second the receive path sustained.
//
//   rxbench [MEGABYTES]      default 16
//
// Run it under `strace -c -f` to count the system calls per byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "control/control.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/window/entry.h"
#include "term/settings.h"

namespace {

constexpr int kLineLen = 72;  // 70 characters and CR LF: a typical line of traffic

// The peer: writes n bytes of numbered text lines as fast as the pty takes them.
void flood(const std::string& link, long n) {
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        perror(link.c_str());
        return;
    }
    termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    static char block[64 * kLineLen];
    long line = 0;
    while (n > 0) {
        for (int i = 0; i < 64; ++i, ++line) {
            char* row = block + i * kLineLen;
            snprintf(row, kLineLen - 1,
                     "%08d The quick brown fox jumps over the lazy dog; 0123456789 ",
                     static_cast<int>(line % 100000000));
            memset(row + strlen(row), '=', static_cast<size_t>(kLineLen - 2) - strlen(row));
            row[kLineLen - 2] = '\r';
            row[kLineLen - 1] = '\n';
        }
        long k = n < static_cast<long>(sizeof block) ? n : static_cast<long>(sizeof block);
        for (long off = 0; off < k;) {
            ssize_t w = write(fd, block + off, static_cast<size_t>(k - off));
            if (w <= 0) break;
            off += w;
        }
        n -= k;
    }
    // Keep the peer open until the far side has read everything.
    tcdrain(fd);
    sleep(1);
    close(fd);
}

void settings() {
    cfg.port = 0;
    cfg.baud = 19200;
    cfg.data_bits = 8;
    cfg.stop_bits = 1;
    cfg.rx_bufsz = 4096;
    cfg.tx_bufsz = 2048;
    cfg.xflow = 0;  // the ring's marks hold the pty back: nothing is lost
    cfg.rx_attr = 0x07;
    cfg.rx_border = 0x07;
    cfg.recall_lines = 200;
    cfg.mac_err = 0;
    split_on = 0;
    scr_shown = 1;
}

}  // namespace

int main(int argc, char** argv) {
    long mb = argc > 1 ? atol(argv[1]) : 16;
    long total = mb * 1024 * 1024;
    std::string dir = "/tmp/rxbench-" + std::to_string(getpid());
    std::string link = dir + "/com1";
    if (mkdir(dir.c_str(), 0700) != 0) {
        perror(dir.c_str());
        return 1;
    }
    pc_start(host_headless_create());
    init_wfd();
    settings();
    com_wire(0, ("pty:" + link).c_str());
    if (port_ctl(kPortOpen) != 0) {
        fprintf(stderr, "rxbench: %s\n", com_errtext(0));
        return 1;
    }
    defs_wn(&rx_wn, 0, 0, 23, 80, WN_SINGLE);
    rx_wn.opts |= WN_HWCSR;
    set_wn(&rx_wn);
    rc_mf = mf_def(nullptr, cfg.recall_lines, kRcWidth);
    line_reset();

    std::thread peer(flood, link, total);
    long got = 0;
    int64_t first = -1;
    while (got < total) {
        if (proc_key(&tx_wn, &rx_wn)) break;
        int n = proc_rx(&tx_wn, &rx_wn);
        if (n > 0) {
            if (first < 0) first = pc_ms();
            got += n;
            continue;
        }
        proc_idle();
    }
    int64_t ms = pc_ms() - first;
    peer.join();
    port_ctl(kPortClose);
    pc_stop();
    rmdir(dir.c_str());

    double secs = ms > 0 ? ms / 1000.0 : 0.001;
    printf("rxbench: %ld bytes (%ld lines of %d) through the receive path in %.3f s\n", got,
           got / kLineLen, kLineLen, secs);
    printf("rxbench: %.2f MB/s, %.0f lines/s, recall buffer %d lines\n", got / secs / 1e6,
           got / kLineLen / secs, rc_mf->count);
    return got == total ? 0 : 1;
}
