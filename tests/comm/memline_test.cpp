// The line in memory (mem:NAME): its far side is the test, and its bytes
// go through the same rings, flow control and routines as a device's.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "peer.h"

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

class MemLine : public ::testing::Test {
   protected:
    void TearDown() override {
        com_close(0);
        com_wire(0, nullptr);
    }
    static void open_kit(int rx, int tx) {
        ASSERT_EQ(com_wire(0, "mem:line"), kComOk);
        ASSERT_EQ(com_open(0, 3, rx, tx), kComOk) << com_errtext(0);
        ASSERT_EQ(com_setup(0, 9600, 0, 1, 8), kComOk) << com_errtext(0);
        ASSERT_EQ(com_arm(0, 3), kComOk);
    }
    static int arrive(const std::string& s) { return com_mem_arrive(0, s.data(), int(s.size())); }
    static std::string sent() {
        char buf[512];
        int n = com_mem_sent(0, buf, sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    static std::string taken(int n) {
        std::string got;
        for (int c; int(got.size()) < n && (c = com_getc(0)) >= 0;) got += char(c);
        return got;
    }
    static bool wake_readable() {
        pollfd p{com_wake_fd(), POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

TEST_F(MemLine, BytesArriveInOrderAndWakeTheWaits) {
    open_kit(64, 64);
    EXPECT_STREQ(com_device(0), "mem:line");
    EXPECT_EQ(com_status(0, kStRxEmpty), 1);
    EXPECT_FALSE(wake_readable());
    EXPECT_EQ(arrive("hello"), 5);
    EXPECT_TRUE(wake_readable());
    EXPECT_EQ(com_status(0, kStRxCount), 5);
    EXPECT_EQ(taken(5), "hello");
    EXPECT_EQ(com_getc(0), kComRxEmpty);
    EXPECT_FALSE(wake_readable());  // an empty ring found clears it
}

TEST_F(MemLine, AFullRingTakesOnlyItsRoomAndThenHalfOfItFreed) {
    open_kit(8, 64);
    EXPECT_EQ(arrive("0123456789"), 8);
    EXPECT_EQ(com_status(0, kStRxFull), 1);
    EXPECT_EQ(taken(2), "01");
    EXPECT_EQ(arrive("ab"), 0);  // the thread would not read yet either
    EXPECT_EQ(taken(2), "23");
    EXPECT_EQ(arrive("abcdef"), 4);
    EXPECT_EQ(taken(8), "4567abcd");
}

TEST_F(MemLine, SentBytesAreTakenAsADeviceWouldAndTheRingRefusesWhenFull) {
    open_kit(64, 8);
    EXPECT_EQ(com_puts(0, "ATZ", '\r'), 4);
    EXPECT_EQ(com_status(0, kStTxCount), 4);
    EXPECT_EQ(com_status(0, kStTxDone), 0);
    EXPECT_EQ(sent(), "ATZ\r");
    EXPECT_EQ(com_status(0, kStTxDone), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(com_putc(0, 'a' + i), kComOk);
    EXPECT_EQ(com_putc(0, 'z'), kComTxFull);
    EXPECT_EQ(sent(), "abcdefgh");
}

TEST_F(MemLine, XonXoffHoldsAndReleasesBothWays) {
    open_kit(10, 64);
    ASSERT_EQ(com_xonxoff(0, 30, 70, kXon, kXoff), kComOk);
    // The remote's XOFF holds sending, its XON releases it; neither is data.
    EXPECT_EQ(arrive(std::string(1, kXoff)), 1);
    EXPECT_EQ(com_puts(0, "out", -1), 3);
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(arrive(std::string(1, kXon)), 1);
    EXPECT_EQ(sent(), "out");
    EXPECT_EQ(com_status(0, kStRxCount), 0);
    // Past the high mark the kit asks the remote to stop, below the low
    // mark to go on, its flow bytes ahead of what the ring holds.
    EXPECT_EQ(arrive("12345678"), 8);
    EXPECT_EQ(com_putc(0, 'x'), kComOk);
    EXPECT_EQ(sent(), std::string(1, kXoff) + "x");
    EXPECT_EQ(taken(6), "123456");
    EXPECT_EQ(sent(), std::string(1, kXon));
}

TEST_F(MemLine, ABreakReachesNobodyAndTheLineHasNoModemLines) {
    open_kit(64, 64);
    EXPECT_EQ(com_break(0, 0), kComOk);
    EXPECT_EQ(com_status(0, kStModem), 0);
    EXPECT_EQ(com_dtr(0, 0), kComOk);
    EXPECT_EQ(com_event(0), 0);
}

TEST_F(MemLine, OnlyAnOpenMemPortHasAFarSide) {
    char b[4] = "abc";
    EXPECT_EQ(com_mem_arrive(0, b, 3), kComNotOpen);
    EXPECT_EQ(com_mem_sent(2, b, 3), kComBadPort);
    TmpDir dir;
    ASSERT_EQ(com_wire(0, ("pty:" + dir.at("com1")).c_str()), kComOk);
    ASSERT_EQ(com_open(0, 3, 64, 64), kComOk) << com_errtext(0);
    EXPECT_EQ(com_mem_arrive(0, b, 3), kComBadArg);
    EXPECT_EQ(com_mem_sent(0, b, 3), kComBadArg);
    com_close(0);
    open_kit(64, 64);
    EXPECT_EQ(com_mem_arrive(0, nullptr, 3), kComBadArg);
    EXPECT_EQ(com_mem_sent(0, b, -1), kComBadArg);
}

}  // namespace
