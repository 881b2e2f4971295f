// Shared ground for the line-side tests: the terminal of terminal_fixture.h
// with a settings record the tests change field by field, a pseudo-terminal
// line with a peer descriptor, and a disk log in a temporary directory.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/comm/comm.h"
#include "terminal_fixture.h"

namespace lineio_test {

using namespace term_test;

class LineTest : public ::testing::Test {
   protected:
    // The program's own receive and transmit windows.
    WINDOW& rx = rx_wn;
    WINDOW& tx = tx_wn;
    PeerLine line_;
    int& peer = line_.fd;
    std::string dir;
    std::string link;
    std::string log_name;

    void SetUp() override {
        term_up([](Settings& s) {
            s.port = 0;
            s.baud = 9600;
            s.data_bits = 8;
            s.stop_bits = 1;
            s.rx_bufsz = 4096;
            s.tx_bufsz = 4096;
            s.split_row = 12;
            s.split_mode = kSplitChar;
            s.rx_attr = 0x07;
            s.tx_attr = 0x17;
            s.hilite_attr = 0x0E;
            s.recall_lines = 100;
            s.mac_err = 1;
        });
        mf_ = rc_mf;
        char tmpl[] = "/tmp/lineio-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        link = dir + "/com1";
        log_name = dir + "/traffic.log";
    }

    void TearDown() override {
        close_line();
        term_down();
        std::string cmd = "rm -rf " + dir;
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }

    // The receive window alone, the screen not split (as F6 joins it).
    void show_joined() {
        if (split_on) ss_toggle();
    }

    // The screen split at cfg.split_row in mode (as F6 splits it).
    void show_split(int mode) {
        cfg.split_mode = static_cast<int16_t>(mode);
        if (!split_on) ss_toggle();
    }

    // ------------------------------------------------------------ line

    // Opens port 0 on a pseudo-terminal and the peer side in raw mode.
    void open_line() { line_.open_at(link); }
    void close_line() { line_.shut(); }
    // Everything the peer receives within ms milliseconds of quiet.
    std::string peer_read(int ms = 200) { return line_.read_quiet(ms); }
    // The peer sends bytes; returns once the kit holds all of them.
    void peer_send(const std::string& bytes) { line_.send_held(bytes, 2000); }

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
