// A device that vanishes under the kit (a USB adapter pulled) and comes
// back: reported once, no spinning meanwhile, nothing sent elsewhere, and
// the same settings again once it is back.
#include <gtest/gtest.h>

#include "peer.h"
#include "platform/comm/port.h"

namespace {

// A pseudo-terminal behind a link, as the device node of a USB adapter.
struct Plugged {
    TmpDir dir;
    std::string dev = dir.at("ttyUSB0");
    std::unique_ptr<PtyPair> first = std::make_unique<PtyPair>();
    // Port 0 opened through the link.
    int open() {
        if (symlink(first->slave.c_str(), dev.c_str()) != 0) return kComSysErr;
        com_wire(0, dev.c_str());
        return com_open(0, 3, 256, 256);
    }
};

TEST(Loss, DeviceVanishesAndComesBack) {
    Plugged u;
    ASSERT_EQ(u.open(), kComOk) << com_errtext(0);
    ASSERT_EQ(com_setup(0, 4800, 0, 2, 8), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    u.first->release_slave();
    ASSERT_EQ(com_putc(0, 'a'), kComOk);
    ASSERT_EQ(read_fd(u.first->master, 1, 1000), "a");

    // Pulled: the device node goes, then the device. (The path must lead
    // nowhere at once: the number of a pty that ends is soon another's.)
    ASSERT_EQ(unlink(u.dev.c_str()), 0);
    u.first.reset();
    ASSERT_TRUE(within(2000, [] { return com_event(0) == kComLost; }));
    EXPECT_EQ(com_event(0), 0) << "reported once";
    EXPECT_NE(std::string(com_errtext(0)).find("device lost"), std::string::npos) << com_errtext(0);
    EXPECT_EQ(com_putc(0, 'b'), kComLost) << "refused, never queued for another device";
    EXPECT_EQ(com_write(0, "cd", 2), kComLost);
    EXPECT_EQ(com_status(0, 5), 1);
    int64_t cpu0 = cpu_ms();
    pc_sleep_ms(1500);
    EXPECT_LT(cpu_ms() - cpu0, 60) << "waiting for the device costs nothing";
    EXPECT_EQ(com_event(0), 0);

    // Plugged in again, perhaps under another pts number behind the same path.
    PtyPair second;
    ASSERT_EQ(symlink(second.slave.c_str(), u.dev.c_str()), 0);
    ASSERT_TRUE(within(3000, [] { return com_putc(0, 'e') == kComOk; }));
    second.release_slave();
    EXPECT_EQ(read_fd(second.master, 1, 1000), "e");
    write_fd(second.master, "back");
    EXPECT_EQ(kit_read(0, 4, 1000), "back");
    termios t{};
    ASSERT_EQ(tcgetattr(second.master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B4800));
    EXPECT_EQ(t.c_cflag & CSTOPB, tcflag_t(CSTOPB));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(com_event(0), 0);
    com_close(0);
    com_wire(0, nullptr);
}

// The main thread writes a typed byte straight to the device outside the
// lock (com_write_wait); the device may be lost meanwhile and the lowest
// free number is what the next open, in any thread, is given.
TEST(Loss, ALentDescriptorNeverBecomesAnotherFiles) {
    Plugged u;
    ASSERT_EQ(u.open(), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    u.first->release_slave();
    Port& p = com_ports[0];
    int fd;
    uint32_t gen;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        fd = fd_lend(p, &gen);
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(unlink(u.dev.c_str()), 0);
    u.first.reset();
    ASSERT_TRUE(within(2000, [] { return port_lost(0); }));

    // Enough opens to be given every free number up to the lent one.
    std::string other = u.dir.at("other");
    std::vector<int> opened;
    for (int i = 0; i <= fd; ++i) {
        int o = open(other.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(o, 0);
        opened.push_back(o);
        if (o == fd) break;
    }
    EXPECT_NE(opened.back(), fd) << "the lent number went to another file";
    EXPECT_LT(write(fd, "x", 1), 1) << "the lost device takes nothing";
    bool same;
    {
        std::lock_guard<std::mutex> lk(p.mu);
        same = fd_return(p, gen);
    }
    EXPECT_FALSE(same) << "the device was lost meanwhile";
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed once given back";
    for (int o : opened) close(o);
    EXPECT_EQ(slurp(other), "") << "nothing reached the other file";
    com_close(0);
    com_wire(0, nullptr);
}

// The I/O thread writes the loss report into the port's error text, and
// a second com_open of the port writes there too; each under the lock. The
// wait here takes nothing the thread gives up (no lock, no wake-up), so
// that under ThreadSanitizer the two writes are as unordered as they are
// in the program.
TEST(Loss, OpeningAnOpenPortTellsSoWhileTheDeviceIsLost) {
    auto first = std::make_unique<PtyPair>();
    com_wire(0, first->slave.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    first->release_slave();
    int fd;
    {
        std::lock_guard<std::mutex> lk(com_ports[0].mu);
        fd = com_ports[0].fd;
    }
    first.reset();
    int64_t end = mono_now_ms() + 2000;
    while (fcntl(fd, F_GETFD) != -1 && mono_now_ms() < end) poll(nullptr, 0, 5);
    ASSERT_EQ(fcntl(fd, F_GETFD), -1) << "the device was not lost";
    EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
    EXPECT_NE(std::string(com_errtext(0)).find("port already open"), std::string::npos)
        << com_errtext(0);
    com_close(0);
    com_wire(0, nullptr);
}

TEST(Loss, PseudoTerminalNamedDirectlyIsNotReopened) {
    auto first = std::make_unique<PtyPair>();
    std::string name = first->slave;
    com_wire(0, name.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    first->release_slave();
    first.reset();
    ASSERT_TRUE(within(2000, [] { return com_event(0) == kComLost; }));
    EXPECT_NE(std::string(com_errtext(0)).find("does not come back"), std::string::npos);
    // The lowest free number is given out next: most likely the same one.
    PtyPair other;
    pc_sleep_ms(1500);
    EXPECT_EQ(com_putc(0, 'x'), kComLost) << "another program's pty (" << other.slave << ")";
    other.release_slave();
    EXPECT_EQ(read_fd(other.master, 1, 100), "");
    com_close(0);
    com_wire(0, nullptr);
}

}  // namespace
