// Flow control on real pseudo-terminals, both with the kit holding the
// master of its own pty and with the kit opening a tty device (the slave of
// a pair the test holds). On both the kit does XON/XOFF itself: a
// pseudo-terminal has no wire for its driver to stop.
#include <gtest/gtest.h>

#include "peer.h"
#include "platform/comm/port.h"

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

class Flow : public ::testing::TestWithParam<bool> {
   protected:
    TmpDir dir;
    std::string link = dir.at("com1");
    PtyPair pair;
    int peer = -1;

    bool own_pty() const { return GetParam(); }
    void TearDown() override {
        if (own_pty() && peer >= 0) close(peer);
        com_close(0);
        com_wire(0, nullptr);
    }
    void open_kit(int rx, int tx) {
        com_wire(0, own_pty() ? ("pty:" + link).c_str() : pair.slave.c_str());
        ASSERT_EQ(com_open(0, 3, rx, tx), kComOk) << com_errtext(0);
        ASSERT_EQ(com_setup(0, 9600, 0, 1, 8), kComOk) << com_errtext(0);
        ASSERT_EQ(com_arm(0, 3), kComOk);
        if (own_pty()) {
            peer = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        } else {
            pair.release_slave();
            peer = pair.master;
        }
        ASSERT_GE(peer, 0);
    }
    // Waits until the receive ring holds n bytes.
    bool ring_holds(int n) {
        int64_t end = pc_ms() + 2000;
        while (com_status(0, 1) != n) {
            if (pc_ms() >= end) return false;
            pc_wait(5);
        }
        return true;
    }
};

TEST_P(Flow, RemoteXoffHoldsSendingUntilXon) {
    open_kit(256, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    // The marker after XOFF arriving shows the XOFF has been dealt with.
    write_fd(peer, std::string(1, kXoff) + "m");
    ASSERT_EQ(kit_read(0, 1, 2000), "m");
    std::string queued;
    for (int i = 0; i < 64; ++i) {
        char c = static_cast<char>('a' + i % 26);
        ASSERT_EQ(com_putc(0, c), kComOk) << i;
        queued.push_back(c);
    }
    EXPECT_EQ(com_putc(0, 'z'), kComTxFull);
    EXPECT_EQ(com_puts(0, "more", 13), 0);
    int64_t cpu0 = cpu_ms();
    EXPECT_EQ(read_fd(peer, 1, 300), "") << "nothing goes while held";
    EXPECT_LT(cpu_ms() - cpu0, 60) << "a held line does not spin";
    EXPECT_EQ(com_status(0, 5), 0);
    write_fd(peer, std::string(1, kXon));
    EXPECT_EQ(read_fd(peer, 64, 3000), queued);
    EXPECT_TRUE(kit_drained(0, 1000));
    // Neither control byte reached the receive ring.
    EXPECT_EQ(com_status(0, 2), 1);
}

// The kit, not the driver, acts on the remote's XOFF, and a pseudo-terminal
// slave's input stays a plain copy: with IXON its driver looks at every byte
// of a flood.
TEST_P(Flow, OnAPseudoTerminalTheKitDoesXonXoff) {
    open_kit(256, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    if (!own_pty()) {
        termios t{};
        ASSERT_EQ(tcgetattr(peer, &t), 0);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u);
    }
    write_fd(peer, std::string(1, kXoff) + "m");
    ASSERT_EQ(kit_read(0, 1, 2000), "m");
    std::lock_guard<std::mutex> lk(com_ports[0].mu);
    EXPECT_TRUE(com_ports[0].held);
}

TEST_P(Flow, KitSendsXoffOnceAtHighMarkAndXonBelowLowMark) {
    open_kit(100, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    std::string sent = test_bytes(90);
    for (char& c : sent)
        if (c == kXon || c == kXoff) c = 'x';
    write_fd(peer, sent.substr(0, 69));
    ASSERT_TRUE(ring_holds(69));
    EXPECT_EQ(read_fd(peer, 1, 150), "") << "below the high mark";
    write_fd(peer, sent.substr(69, 1));
    ASSERT_TRUE(ring_holds(70));
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXoff));
    // The program still does not read: no second XOFF.
    write_fd(peer, sent.substr(70));
    ASSERT_TRUE(ring_holds(90));
    EXPECT_EQ(read_fd(peer, 1, 150), "");
    std::string got = kit_read(0, 60, 1000);
    ASSERT_EQ(com_status(0, 1), 30);
    EXPECT_EQ(read_fd(peer, 1, 150), "") << "30 is not below the low mark";
    got += kit_read(0, 1, 1000);
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXon));
    got += kit_read(0, 29, 1000);
    EXPECT_EQ(read_fd(peer, 1, 150), "") << "one XON";
    EXPECT_EQ(got, sent);
}

// Runs taken with com_read release the remote where single bytes would: a
// run asked for more stops at the byte that brings the ring below the low
// mark, and the XON follows it.
TEST_P(Flow, RunsReleaseTheRemoteAtTheLowMark) {
    open_kit(100, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    std::string sent = test_bytes(90);
    for (char& c : sent)
        if (c == kXon || c == kXoff) c = 'x';
    write_fd(peer, sent);
    ASSERT_TRUE(ring_holds(90));
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXoff));
    uint8_t buf[100];
    EXPECT_EQ(com_read(0, buf, 100), 61) << "90 down to 29, below the mark of 30";
    std::string got(reinterpret_cast<char*>(buf), 61);
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXon));
    EXPECT_EQ(com_read(0, buf, 100), 29) << "released: the rest in one run";
    got.append(reinterpret_cast<char*>(buf), 29);
    EXPECT_EQ(read_fd(peer, 1, 150), "") << "one XON";
    EXPECT_EQ(got, sent);
}

TEST_P(Flow, SmallestRingMarks) {
    // 70 % and 30 % of 2 bytes are 1 and 0: both marks are 1.
    open_kit(2, 16);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    write_fd(peer, "a");
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXoff));
    EXPECT_EQ(kit_read(0, 1, 1000), "a");
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXon));
}

TEST_P(Flow, FullRingLeavesBytesWithTheDriver) {
    open_kit(64, 64);
    std::string sent = test_bytes(3000, 7);
    std::thread writer([&] { write_fd(peer, sent); });
    ASSERT_TRUE(ring_holds(64));
    EXPECT_EQ(com_status(0, 3), 1);
    pc_sleep_ms(50);
    EXPECT_EQ(com_status(0, 1), 64) << "a full ring is not read into";
    std::string got = kit_read(0, sent.size(), 10000);
    writer.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "every byte, in order";
}

// A full ring is read into again only once half of it is free, so that a
// flood costs one read per chunk rather than a wake-up and a read per byte.
// The kit takes bytes from the ring five at a time here (one and a batch of
// four), at the 1st, 6th, ... 36th byte handed out.
TEST_P(Flow, FullRingWaitsForHalfFreeBeforeReading) {
    open_kit(64, 64);
    std::string sent = test_bytes(1000, 3);
    std::thread writer([&] { write_fd(peer, sent); });
    ASSERT_TRUE(ring_holds(64));
    std::string got;
    for (int i = 0; i < 35; ++i) got += static_cast<char>(com_getc(0));
    pc_sleep_ms(50);
    EXPECT_EQ(com_status(0, 1), 29) << "the last take found 31 free: not read into yet";
    got += static_cast<char>(com_getc(0));
    EXPECT_TRUE(ring_holds(64)) << "this take finds 36 free: read again";
    got += kit_read(0, sent.size() - got.size(), 10000);
    writer.join();
    EXPECT_TRUE(got == sent) << "every byte, in order";
}

TEST_P(Flow, HardwareFlowWithoutModemLinesStillMovesBytes) {
    open_kit(64, 64);
    ASSERT_EQ(com_hwflow(0, 30, 70, 1, 1), kComOk);
    std::string sent = test_bytes(500, 3);
    std::thread writer([&] { write_fd(peer, sent); });
    std::string got = kit_read(0, sent.size(), 5000);
    writer.join();
    EXPECT_TRUE(got == sent);
    ASSERT_EQ(com_write(0, "back", 4), 4);
    EXPECT_EQ(read_fd(peer, 4, 1000), "back");
    // Switching kinds of flow: XON and XOFF are data again under hardware flow.
    write_fd(peer, std::string(1, kXoff));
    EXPECT_EQ(kit_read(0, 1, 1000), std::string(1, kXoff));
}

TEST_P(Flow, SwitchingToHardwareFlowReleasesAStoppedRemote) {
    open_kit(10, 16);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    write_fd(peer, "1234567");
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXoff));
    ASSERT_EQ(com_hwflow(0, 30, 70, 1, 1), kComOk);
    EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, kXon));
}

// A byte with nothing queued ahead goes to the device from the caller's
// thread: it is out even while the I/O thread does not run.
TEST_P(Flow, AByteWithNothingAheadGoesOutWithoutTheThread) {
    open_kit(64, 64);
    io_stop(com_ports[0]);
    ASSERT_EQ(com_putc(0, 'k'), kComOk);
    EXPECT_EQ(com_status(0, 4), 0) << "not left in the ring";
    EXPECT_EQ(read_fd(peer, 1, 3000), "k");
    ASSERT_EQ(com_puts(0, "line", 13), 5);
    EXPECT_EQ(read_fd(peer, 5, 3000), "line\r");
    ASSERT_EQ(io_start(com_ports[0]), kComOk);
}

// What the device does not take at once waits in the ring, and a byte put
// after it goes after it, though the device has room again by then.
TEST_P(Flow, ABytePutBehindQueuedBytesGoesAfterThem) {
    open_kit(64, 30000);
    io_stop(com_ports[0]);
    std::string sent;
    for (uint32_t i = 0; com_status(0, 4) == 0 && sent.size() < 4000000; ++i) {
        std::string chunk = test_bytes(1000, i);
        ASSERT_EQ(com_write(0, chunk.data(), 1000), 1000);
        sent += chunk;
    }
    ASSERT_GT(com_status(0, 4), 0) << "the device filled up";
    std::string got = read_fd(peer, sent.size(), 500);
    ASSERT_LT(got.size(), sent.size());
    ASSERT_EQ(com_putc(0, 'Z'), kComOk);
    sent += 'Z';
    ASSERT_EQ(io_start(com_ports[0]), kComOk);
    got += read_fd(peer, sent.size() - got.size(), 10000);
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "every byte, in order";
}

// While the remote holds the line with XOFF a typed byte waits, though
// nothing is queued ahead of it, and goes at the XON.
TEST_P(Flow, ATypedByteWaitsWhileTheRemoteHoldsXoff) {
    open_kit(256, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    write_fd(peer, std::string(1, kXoff) + "m");
    ASSERT_EQ(kit_read(0, 1, 2000), "m");
    ASSERT_EQ(com_putc(0, 'k'), kComOk);
    EXPECT_EQ(read_fd(peer, 1, 300), "") << "nothing goes while held";
    EXPECT_EQ(com_status(0, 5), 0) << "the byte is still to be sent";
    write_fd(peer, std::string(1, kXon));
    EXPECT_EQ(read_fd(peer, 1, 3000), "k");
    EXPECT_TRUE(kit_drained(0, 1000));
}

// A typed key's write with its sleep: straight to the device when nothing
// holds the line; behind the XOFF, in order, when the remote holds it.
TEST_P(Flow, AWriteWithItsSleepGoesOutOrWaitsLikeAnyOther) {
    open_kit(256, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    // (How long it sleeps is the emulated PC's to keep: any wake-up of the
    // kit's ends it early, as it ends pc_wait.)
    EXPECT_EQ(com_write_wait(0, "ab", 2, 20), 2);
    EXPECT_EQ(read_fd(peer, 2, 3000), "ab");
    write_fd(peer, std::string(1, kXoff) + "m");
    ASSERT_EQ(kit_read(0, 1, 2000), "m");
    EXPECT_EQ(com_write_wait(0, "cd", 2, 1), 2);
    EXPECT_EQ(read_fd(peer, 1, 300), "") << "nothing goes while held";
    EXPECT_EQ(com_status(0, 5), 0) << "the bytes are still to be sent";
    write_fd(peer, std::string(1, kXon));
    EXPECT_EQ(read_fd(peer, 2, 3000), "cd");
    EXPECT_TRUE(kit_drained(0, 1000));
}

INSTANTIATE_TEST_SUITE_P(Devices, Flow, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "OwnPty" : "TtyDevice"; });

}  // namespace
