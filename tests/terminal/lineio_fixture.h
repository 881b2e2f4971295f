// Shared ground for the line-side tests: the headless PC, a settings record
// the tests change field by field, the receive and transmit windows of the
// screen layout, a pseudo-terminal line with a peer descriptor, a disk log in
// a temporary directory, and a look at the screen while a modal window waits.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "control/control.h"
#include "control/settings.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/window/entry.h"
#include "platform/window/window.h"
#include "test_pc.h"

namespace lineio_test {

// ---------------------------------------------------------------- screen

// Text of screen row r, columns c0..c1.
inline std::string scr_text(int r, int c0 = 0, int c1 = kCols - 1) {
    std::string s;
    for (int c = c0; c <= c1; ++c) s += static_cast<char>(pc_vid().ch[r][c]);
    return s;
}

// Text of inside row r of a bordered window, trailing blanks removed.
inline std::string in_row(const WINDOW& w, int r) {
    std::string s = scr_text(w.row + 1 + r, w.col + 1, w.col + w.cols - 2);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline uint8_t in_ch(const WINDOW& w, int r, int c) {
    return pc_vid().ch[w.row + 1 + r][w.col + 1 + c];
}
inline uint8_t in_at(const WINDOW& w, int r, int c) {
    return pc_vid().at[w.row + 1 + r][w.col + 1 + c];
}

// ---------------------------------------------------------------- modal windows

// What the screen showed while a modal window waited for a key (taken stays
// false when nothing waited), or what the speaker sounded at a moment.
struct Snap {
    bool taken = false;
    double hz = 0;
    uint8_t ch[kRows][kCols] = {};
    std::string row(int r, int c0 = 0, int c1 = kCols - 1) const {
        std::string s;
        for (int c = c0; c <= c1; ++c) s += static_cast<char>(ch[r][c]);
        return s;
    }
    bool shows(const char* text) const {
        for (int r = 0; r < kRows; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }
};

inline Snap g_snap;

inline void take_snap() {
    memcpy(g_snap.ch, pc_vid().ch, sizeof g_snap.ch);
    g_snap.hz = pc_speaker_hz();
    g_snap.taken = true;
}

// The first time a modal wait finds no key, the screen is taken and ESC
// pressed, which ends every modal window of the line side.
inline void snap_and_escape() {
    if (!g_snap.taken) take_snap();
    kbd_push(0x011B);
}

// Runs fn and returns the screen of the first modal wait inside it.
inline Snap during(const std::function<void()>& fn) {
    g_snap = Snap{};
    md_idle = snap_and_escape;
    fn();
    md_idle = nullptr;
    kbd_clear();
    return g_snap;
}

inline void on_alarm(int) {
    take_snap();
}

// Runs fn and returns what the speaker sounded ms milliseconds after it
// began (taken stays false when fn was over by then).
inline Snap sounding(const std::function<void()>& fn, int ms) {
    g_snap = Snap{};
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    itimerval t = {};
    t.it_value.tv_usec = ms * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
    fn();
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    return g_snap;
}

// ---------------------------------------------------------------- fixture

class LineTest : public ::testing::Test {
   protected:
    WINDOW rx{};
    WINDOW tx{};
    int peer = -1;
    std::string dir;
    std::string link;
    std::string log_name;

    void SetUp() override {
        test_pc_up();
        init_wfd();
        kbd_clear();
        cls();
        cfg = Settings{};
        cfg.port = 0;
        cfg.baud = 9600;
        cfg.data_bits = 8;
        cfg.stop_bits = 1;
        cfg.rx_bufsz = 4096;
        cfg.tx_bufsz = 4096;
        cfg.split_row = 12;
        cfg.split_mode = 1;
        cfg.rx_attr = 0x07;
        cfg.tx_attr = 0x17;
        cfg.hilite_attr = 0x0E;
        cfg.recall_lines = 100;
        cfg.mac_err = 1;
        split_on = 0;
        scr_shown = 1;
        rx_replying = 0;
        log_fp = nullptr;
        line_reset();
        find_mac(0);
        mf_ = mf_def(nullptr, cfg.recall_lines, kRcWidth);
        rc_mf = mf_;
        char tmpl[] = "/tmp/lineio-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        link = dir + "/com1";
        log_name = dir + "/traffic.log";
        show_joined();
    }

    void TearDown() override {
        if (log_fp) dos_fclose(log_fp);
        log_fp = nullptr;
        cfg.disk_log = 0;
        close_line();
        rc_mf = nullptr;
        free_mem(mf_);
        unset_wn(&tx);
        unset_wn(&rx);
        std::string cmd = "rm -rf " + dir;
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }

    // The receive window over rows 0-22, the screen not split.
    void show_joined() {
        unset_wn(&tx);
        unset_wn(&rx);
        defs_wn(&rx, 0, 0, 23, 80, WN_SINGLE);
        rx.attr = static_cast<uint8_t>(cfg.rx_attr);
        rx.opts |= WN_HWCSR;
        set_wn(&rx);
        split_on = 0;
    }

    // The receive window over rows 0 to split_row - 1 and the transmit
    // window under it to row 22.
    void show_split(int mode) {
        unset_wn(&rx);
        defs_wn(&rx, 0, 0, cfg.split_row, 80, WN_SINGLE);
        rx.attr = static_cast<uint8_t>(cfg.rx_attr);
        rx.opts |= WN_HWCSR;
        set_wn(&rx);
        defs_wn(&tx, cfg.split_row, 0, 23 - cfg.split_row, 80, WN_SINGLE);
        tx.attr = static_cast<uint8_t>(cfg.tx_attr);
        set_wn(&tx);
        cfg.split_mode = static_cast<int16_t>(mode);
        split_on = 1;
    }

    // ------------------------------------------------------------ line

    // Opens port 0 on a pseudo-terminal through port_ctl and the peer side
    // in raw mode.
    void open_line() {
        ASSERT_EQ(com_wire(0, ("pty:" + link).c_str()), 0);
        ASSERT_EQ(port_ctl(kPortOpen), 0) << com_errtext(0);
        peer = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer, 0);
        termios t;
        ASSERT_EQ(tcgetattr(peer, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(peer, TCSANOW, &t), 0);
    }

    void close_line() {
        if (peer >= 0) close(peer);
        peer = -1;
        if (com_status(0, 2) >= 0) port_ctl(kPortClose);
        com_wire(0, nullptr);
    }

    // Everything the peer receives within ms milliseconds of quiet.
    std::string peer_read(int ms = 200) {
        std::string got;
        char buf[4096];
        pollfd p = {peer, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = read(peer, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    // The peer sends bytes; returns once the kit holds all of them.
    void peer_send(const std::string& bytes) {
        int want = com_status(0, 1) + static_cast<int>(bytes.size());
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        int64_t end = pc_ms() + 2000;
        while (com_status(0, 1) < want && pc_ms() < end) pc_wait(10);
        ASSERT_EQ(com_status(0, 1), want);
    }

    // Hands everything waiting in the receive ring to the receive path.
    void drain() {
        while (rx_poll(&tx, &rx) != -1) {
        }
    }

    // ------------------------------------------------------------ disk log

    void log_on() {
        log_fp = dos_fopen(log_name.c_str(), "wb");
        ASSERT_NE(log_fp, nullptr);
        cfg.disk_log = 1;
    }

    std::string log_text() {
        if (log_fp) dos_fclose(log_fp);
        log_fp = nullptr;
        cfg.disk_log = 0;
        return slurp(log_name);
    }

    static std::string slurp(const std::string& name) {
        std::string s;
        FILE* f = fopen(name.c_str(), "rb");
        if (!f) return "<missing>";
        int c;
        while ((c = fgetc(f)) != EOF) s += static_cast<char>(c);
        fclose(f);
        return s;
    }

    // Feeds text to displ_rx byte by byte, as the receive step would.
    void rx_feed(const std::string& s) {
        for (unsigned char b : s) displ_rx(static_cast<int8_t>(b), &tx, &rx);
    }

    // Types text through send_tx.
    void type(const std::string& s) {
        for (unsigned char b : s) send_tx(b, &tx, &rx);
    }

    std::string mf_line(int i) const {
        const char* s = mf_rwp(i, mf_);
        return s ? s : "<none>";
    }

    MFILE* mf_ = nullptr;
};

}  // namespace lineio_test
