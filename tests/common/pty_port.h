// Port 0 of the comm kit on a pseudo-terminal of its own, and the peer's
// side of it held by the test: the fixture of the comm tests that play the
// remote themselves. The XMODEM timing and the keyboard are put back after.
#pragma once

#include <gtest/gtest.h>

#include "peer.h"
#include "platform/comm/comm.h"

template <typename Base = ::testing::Test>
class PtyPortOf : public Base {
   protected:
    TmpDir dir;
    std::string link = dir.at("com1");
    XmTiming saved = xm_timing;
    int peer = -1;  // the remote's side, non-blocking

    // Opens port 0 with rings of rx and tx bytes at bps, the peer's side
    // after it (raw: as a program on a serial line would set it).
    void open_port(int rx, int tx, long bps, bool raw_peer = false) {
        kbd_clear();
        com_wire(0, ("pty:" + link).c_str());
        ASSERT_EQ(com_open(0, 3, rx, tx), kComOk) << com_errtext(0);
        ASSERT_EQ(com_setup(0, static_cast<int>(bps), 0, 1, 8), kComOk);
        ASSERT_EQ(com_arm(0, 3), kComOk);
        peer = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(peer, 0);
        if (raw_peer) raw_fd(peer);
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
        peer = -1;
        com_close(0);
        com_wire(0, nullptr);
        xm_timing = saved;
        kbd_clear();
    }
};
using PtyPort = PtyPortOf<>;
