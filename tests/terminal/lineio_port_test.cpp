// port_ctl: opening, re-programming and closing the line on a
// pseudo-terminal, and the comm-port error window when the kit refuses.
#include <sys/file.h>

#include <cstdlib>

#include "lineio_fixture.h"

namespace lineio_test {
namespace {

using LinePort = LineTest;

TEST_F(LinePort, OpenCarriesBytesBothWaysAndCloseGivesThePortBack) {
    open_line();
    EXPECT_EQ(com_putc(0, 'o'), 0);
    EXPECT_EQ(peer_read(), "o");
    peer_send("i");
    EXPECT_EQ(com_getc(0), 'i');
    EXPECT_EQ(port_ctl(kPortClose), 0);
    EXPECT_EQ(com_status(0, 2), kComNotOpen);
    EXPECT_NE(access(link.c_str(), F_OK), 0) << "the link is gone";
}

TEST_F(LinePort, CloseDiscardsWhatIsStillQueued) {
    open_line();
    // With the port's interrupts off the characters stay in the transmit ring, so the close really
    // finds them queued.
    com_irq_off(0, 3);
    com_puts(0, "never", -1);
    EXPECT_EQ(port_ctl(kPortClose), 0);
    EXPECT_EQ(peer_read(100), "");
}

TEST_F(LinePort, OtherOperationsDoNothing) {
    for (int op : {0, 4, -1}) EXPECT_EQ(port_ctl(op), 0);
    EXPECT_EQ(com_status(0, 2), kComNotOpen);
}

struct Sizes {
    int16_t rx, tx;
};

TEST_F(LinePort, RingBelowTwoBytesShowsTheCommPortErrorWindow) {
    // The switch works in reverse: 0 lets the error window appear, 1 keeps it away.
    cfg.mac_err = 0;
    ASSERT_EQ(com_wire(0, ("pty:" + link).c_str()), 0);
    // One ring is too small at a time: the first pair fails on the receive side, the second on the
    // transmit side.
    for (Sizes s : {Sizes{1, 256}, Sizes{256, 0}}) {
        SCOPED_TRACE(s.rx);
        cfg.rx_bufsz = s.rx;
        cfg.tx_bufsz = s.tx;
        // Neither 0 nor 1, so a call that did not run cannot pass for a result of port_ctl.
        int rc = -100;
        Snap w = during([&] { rc = port_ctl(kPortOpen); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(port_err, kComBufSize);
        ASSERT_TRUE(w.taken) << "the window waits for ESC";
        EXPECT_EQ(w.row(3, 37, 10), "Error # -4");
        EXPECT_EQ(w.row(4, 37, 34), "in opening / reseting or stopping ");
        EXPECT_EQ(w.row(5, 37, 24), "the communications port.");
        EXPECT_EQ(com_status(0, 2), kComNotOpen);
    }
}

TEST_F(LinePort, RefusalIsSilentWhileMacroErrorsAreOff) {
    cfg.mac_err = 1;
    cfg.rx_bufsz = 0;
    ASSERT_EQ(com_wire(0, ("pty:" + link).c_str()), 0);
    int rc = -100;
    Snap w = during([&] { rc = port_ctl(kPortOpen); });
    EXPECT_EQ(rc, 1);
    EXPECT_FALSE(w.taken) << "no window waited";
}

TEST_F(LinePort, OpenPortIsRefusedAsBusy) {
    open_line();
    EXPECT_EQ(port_ctl(kPortOpen), 1);
    EXPECT_EQ(port_err, kComInUse);
}

TEST_F(LinePort, DeviceHeldByAnotherProgramIsRefusedAsBusy) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(grantpt(m), 0);
    ASSERT_EQ(unlockpt(m), 0);
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied at
    // once.
    std::string pts = ptsname(m);
    int holder = open(pts.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // The lock belongs to this open file description, so the port's own open of the device
    // conflicts with it even though both happen in one process.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);  // as another terminal program locks it
    ASSERT_EQ(com_wire(0, pts.c_str()), 0);
    cfg.mac_err = 0;
    int rc = -100;
    Snap w = during([&] { rc = port_ctl(kPortOpen); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(port_err, kComInUse);
    EXPECT_EQ(w.row(3, 37, 10), "Error # -3");
    EXPECT_NE(std::string(com_errtext(0)).find("in use"), std::string::npos) << com_errtext(0);
    close(holder);
    close(m);
}

TEST_F(LinePort, ResetReprogramsTheLineAndKeepsTheRings) {
    open_line();
    peer_send("kept");
    // A pseudo-terminal keeps 8 bits without parity whatever it is asked,
    // so the speed and the stop bits show the re-programming.
    cfg.data_bits = 7;
    cfg.stop_bits = 2;
    cfg.baud = 2400;
    EXPECT_EQ(port_ctl(kPortReset), 0);
    termios t;
    // Both ends of a pseudo-terminal share one set of line settings, so the peer's descriptor
    // shows what was programmed on the port's side.
    ASSERT_EQ(tcgetattr(peer, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    // The four bytes of "kept" still count as waiting, so the reset did not empty the receive
    // ring.
    EXPECT_EQ(com_status(0, 1), 4);
    peer_send("kept+");
    drain();
    EXPECT_EQ(in_row(rx, 0), "keptkept+");
}

TEST_F(LinePort, RefusedResetLeavesTheLineWorking) {
    open_line();
    // A rate the port does not accept. The refusal must leave both directions usable, which the
    // bytes exchanged below show.
    cfg.baud = 12345;
    EXPECT_EQ(port_ctl(kPortReset), 1);
    EXPECT_EQ(port_err, kComBadArg);
    peer_send("on");
    EXPECT_EQ(com_getc(0), 'o');
    EXPECT_EQ(com_putc(0, 'x'), 0);
    EXPECT_EQ(peer_read(), "x");
}

}  // namespace
}  // namespace lineio_test
