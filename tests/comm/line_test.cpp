// The serial line on real pseudo-terminals: opening, settings as the device
// reports them, bytes both ways, refusals and their reasons.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#include "peer.h"
#include "platform/comm/port.h"
#include "platform/comm/termios2.h"

namespace {

class Line : public ::testing::Test {
   protected:
    TmpDir dir;
    std::string link = dir.at("com1");
    int peer_fd = -1;

    void SetUp() override { com_wire(0, ("pty:" + link).c_str()); }
    void TearDown() override {
        if (peer_fd >= 0) close(peer_fd);
        com_close(0);
        com_close(1);
        com_wire(0, nullptr);
        com_wire(1, nullptr);
    }
    // Opened as the terminal opens it.
    int open_kit(int rx = 256, int tx = 256) {
        int rc = com_open(0, 3, rx, tx);
        if (rc != kComOk) return rc;
        rc = com_setup(0, 9600, 0, 1, 8);
        com_dtr(0, 1);
        com_rts(0, 1);
        com_arm(0, 3);
        return rc;
    }
    // The other end of the link, as a peer program opens it. Its settings
    // are the kit's: a pty has one set for both ends.
    int peer() {
        if (peer_fd < 0) peer_fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return peer_fd;
    }
    termios peer_settings() {
        termios t{};
        tcgetattr(peer(), &t);
        return t;
    }
    // A pty's driver holds no framing (always 8 bits, no parity); what the
    // kit asked for is in its staged settings.
    tcflag_t staged_framing() {
        std::lock_guard<std::mutex> lk(com_ports[0].mu);
        return com_ports[0].want.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    }
};

struct Setting {
    int baud, parity, stop, data;
    speed_t speed;
    tcflag_t cflag;  // CSIZE, PARENB, PARODD, CSTOPB as the device must show them
};

TEST_F(Line, SettingsReachTheDevice) {
    const Setting cases[] = {
        {110, 0, 1, 8, B110, CS8},
        {300, 1, 1, 7, B300, CS7 | PARENB | PARODD},
        {1200, 2, 2, 7, B1200, CS7 | PARENB | CSTOPB},
        {2400, 0, 2, 8, B2400, CS8 | CSTOPB},
        {9600, 2, 1, 8, B9600, CS8 | PARENB},
        {19200, 1, 2, 8, B19200, CS8 | PARENB | PARODD | CSTOPB},
        {38400, 0, 1, 8, B38400, CS8},
    };
    ASSERT_EQ(open_kit(), kComOk) << com_errtext(0);
    for (const Setting& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_EQ(com_setup(0, c.baud, c.parity, c.stop, c.data), kComOk) << com_errtext(0);
        termios t = peer_settings();
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSTOPB, c.cflag & CSTOPB);
        EXPECT_EQ(staged_framing(), c.cflag);
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    }
}

TEST_F(Line, UnknownSettingsRefusedAndNothingChanged) {
    ASSERT_EQ(open_kit(), kComOk);
    ASSERT_EQ(com_setup(0, 2400, 2, 1, 7), kComOk);
    const int bad[][4] = {{12345, 0, 1, 8}, {0, 0, 1, 8},    {9600, 5, 1, 8}, {9600, -1, 1, 8},
                          {9600, 0, 3, 8},  {9600, 0, 0, 8}, {9600, 0, 1, 9}, {9600, 0, 1, 4}};
    for (const auto& b : bad) {
        EXPECT_EQ(com_setup(0, b[0], b[1], b[2], b[3]), kComBadArg)
            << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
    }
    termios t = peer_settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B2400));
    EXPECT_EQ(staged_framing(), tcflag_t(CS7 | PARENB));
}

TEST_F(Line, SpeedSuffixOverridesTheSettings) {
    com_wire(0, ("pty:" + link + "@115200").c_str());
    ASSERT_EQ(open_kit(), kComOk) << com_errtext(0);
    EXPECT_EQ(std::string(com_device(0)), link);
    ASSERT_EQ(com_setup(0, 1200, 2, 1, 7), kComOk) << com_errtext(0);
    termios t = peer_settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B115200));
    EXPECT_EQ(staged_framing(), tcflag_t(CS7 | PARENB));
}

TEST_F(Line, SpeedSuffixThatIsNoSpeedIsRefused) {
    for (const char* bad : {"49", "4000001", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        com_wire(0, ("pty:" + link + "@" + bad).c_str());
        EXPECT_EQ(com_open(0, 3, 256, 256), kComBadArg);
        EXPECT_NE(std::string(com_errtext(0)).find(std::string(bad) + " is not a line speed"),
                  std::string::npos)
            << com_errtext(0);
        EXPECT_EQ(com_status(0, 2), kComNotOpen);
    }
}

// A forced speed without a B constant reaches the device through termios2
// (dev_get_bps, the only view of such a speed),
// and stays through a reset and through later settings (flow control) that
// go through tcsetattr; a pseudo-terminal holds any speed it is given.
TEST_F(Line, ForcedSpeedWithoutABConstant) {
    const struct {
        const char* how;  // "@": the value's suffix, else com_speed
        long bps;
    } cases[] = {{"@", 250000}, {"@", 50}, {"", 4000000}, {"", 31250}, {"", 115200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bps);
        std::string value = "pty:" + link;
        if (*c.how) value += "@" + std::to_string(c.bps);
        com_wire(0, value.c_str());
        ASSERT_EQ(com_speed(0, *c.how ? 0 : c.bps), kComOk);
        ASSERT_EQ(open_kit(), kComOk) << com_errtext(0);
        EXPECT_EQ(dev_get_bps(peer()), c.bps);
        ASSERT_EQ(com_setup(0, 1200, 2, 1, 7), kComOk) << com_errtext(0);
        EXPECT_EQ(dev_get_bps(peer()), c.bps);
        ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
        EXPECT_EQ(dev_get_bps(peer()), c.bps);
        EXPECT_EQ(port_bps(0), c.bps);
        close(peer_fd);
        peer_fd = -1;
        com_close(0);
    }
    com_speed(0, 0);
}

TEST_F(Line, ForcedSpeedOfTheCallerWinsOverTheSuffix) {
    com_wire(0, ("pty:" + link + "@9600").c_str());
    ASSERT_EQ(com_speed(0, 57600), kComOk);
    ASSERT_EQ(open_kit(), kComOk) << com_errtext(0);
    termios t = peer_settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B57600));
    close(peer_fd);
    peer_fd = -1;
    com_close(0);
    com_speed(0, 0);
    ASSERT_EQ(open_kit(), kComOk) << com_errtext(0);
    t = peer_settings();
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
}

TEST_F(Line, ForcedSpeedOutOfRangeIsRefused) {
    for (long bad : {-1L, 1L, 49L, 4000001L}) EXPECT_EQ(com_speed(0, bad), kComBadArg) << bad;
    EXPECT_EQ(com_speed(2, 9600), kComBadPort);
}

TEST_F(Line, ForcedSpeedOnRawTcpIsRefused) {
    com_wire(0, "socket://127.0.0.1:9");
    ASSERT_EQ(com_speed(0, 9600), kComOk);
    EXPECT_EQ(com_open(0, 3, 256, 256), kComBadArg);
    EXPECT_NE(std::string(com_errtext(0)).find("raw TCP carries no line settings"),
              std::string::npos)
        << com_errtext(0);
    com_speed(0, 0);
}

TEST_F(Line, ReadingBackAReset) {
    // A reset after a binary transfer: 7 data bits again, buffered bytes kept.
    ASSERT_EQ(open_kit(), kComOk);
    write_fd(peer(), "kept");
    int64_t end = pc_ms() + 2000;
    while (com_status(0, 1) < 4 && pc_ms() < end) pc_wait(10);
    ASSERT_EQ(com_irq_off(0, 3), kComOk);
    ASSERT_EQ(com_setup(0, 9600, 2, 1, 7), kComOk) << com_errtext(0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    ASSERT_EQ(com_irq_on(0, 3), kComOk);
    EXPECT_EQ(staged_framing(), tcflag_t(CS7 | PARENB));
    EXPECT_EQ(kit_read(0, 4, 1000), "kept");
}

TEST_F(Line, BytesBothWays) {
    ASSERT_EQ(open_kit(), kComOk);
    ASSERT_GE(peer(), 0);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    // Every byte value arrives unchanged; no flow control is on.
    write_fd(peer(), all);
    EXPECT_EQ(kit_read(0, 256, 3000), all);
    EXPECT_EQ(com_status(0, 2), 1);
    EXPECT_EQ(com_getc(0), kComRxEmpty);
    for (int i = 255; i >= 0; --i) ASSERT_EQ(com_putc(0, i), kComOk);
    std::string back(all.rbegin(), all.rend());
    EXPECT_EQ(read_fd(peer(), 256, 3000), back);
    EXPECT_TRUE(kit_drained(0, 1000));
}

// The last bytes before a close (the exit macro's) reach a peer that is slow
// to read them; closing our end of the pty would have emptied its queue.
// A peer that reads nothing holds the close up only for a bounded time.
TEST_F(Line, LastBytesWaitForASlowPeerAtTheClose) {
    ASSERT_EQ(open_kit(), kComOk);
    ASSERT_GE(peer(), 0);
    ASSERT_EQ(com_puts(0, "bye", 13), 4);
    ASSERT_TRUE(kit_drained(0, 2000));
    std::string got;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        got = read_fd(peer_fd, 4, 3000);
    });
    EXPECT_EQ(com_close(0), kComOk);
    reader.join();
    EXPECT_EQ(got, "bye\r");

    ASSERT_EQ(open_kit(), kComOk);
    ASSERT_EQ(com_puts(0, "unread", 13), 7);
    ASSERT_TRUE(kit_drained(0, 2000));
    int64_t t0 = mono_now_ms();
    EXPECT_EQ(com_close(0), kComOk);
    EXPECT_LT(mono_now_ms() - t0, 10000) << "a peer that never reads ends the wait";
}

// Runs: com_read takes what has come, oldest first, up to the count asked
// for; what com_unread gives back comes out first, ahead of what follows,
// to com_read and com_getc alike.
TEST_F(Line, RunsTakenAndGivenBack) {
    ASSERT_EQ(open_kit(), kComOk);
    ASSERT_GE(peer(), 0);
    uint8_t buf[300];
    EXPECT_EQ(com_read(0, buf, 300), kComRxEmpty);
    EXPECT_EQ(com_read(0, nullptr, 4), kComBadArg);
    EXPECT_EQ(com_read(0, buf, 0), kComBadArg);
    EXPECT_EQ(com_read(5, buf, 4), kComBadPort);
    std::string sent = test_bytes(200);
    write_fd(peer(), sent);
    std::string got = kit_read(0, 1, 3000);  // one byte by com_getc, its batch behind it
    ASSERT_EQ(got, sent.substr(0, 1));
    int64_t end = pc_ms() + 3000;
    while (com_status(0, 1) < 199 && pc_ms() < end) pc_wait(5);
    ASSERT_EQ(com_read(0, buf, 50), 50) << "the batch, then the ring";
    got.append(reinterpret_cast<char*>(buf), 50);
    EXPECT_EQ(com_unread(0, buf + 40, 10), kComOk);
    uint8_t many[kComUnreadMax + 1] = {};
    EXPECT_EQ(com_unread(0, many, kComUnreadMax + 1), kComBadArg) << "more than it takes back";
    EXPECT_EQ(com_status(0, 1), 159) << "given back bytes count as received";
    EXPECT_EQ(com_getc(0), buf[40]);
    ASSERT_EQ(com_read(0, buf, 300), 158);
    std::string rest(reinterpret_cast<char*>(buf), 158);
    EXPECT_EQ(rest.substr(0, 9), sent.substr(42, 9)) << "the given back bytes in order";
    EXPECT_EQ(rest.substr(9), sent.substr(51)) << "then what followed";
    EXPECT_EQ(com_read(0, buf, 300), kComRxEmpty);
}

TEST_F(Line, NothingMovesBeforeArming) {
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk);
    ASSERT_EQ(com_setup(0, 9600, 0, 1, 8), kComOk);
    write_fd(peer(), "early");
    ASSERT_EQ(com_putc(0, 'x'), kComOk);
    EXPECT_EQ(read_fd(peer(), 1, 200), "");
    EXPECT_EQ(com_status(0, 5), 0);
    // Arming discards what waited unread, then the queued byte goes.
    ASSERT_EQ(com_arm(0, 3), kComOk);
    EXPECT_EQ(read_fd(peer(), 1, 1000), "x");
    write_fd(peer(), "late");
    EXPECT_EQ(kit_read(0, 9, 1000), "late");
}

TEST_F(Line, QueueingCountsAndStatus) {
    ASSERT_EQ(com_open(0, 3, 16, 8), kComOk);
    EXPECT_EQ(com_status(0, 5), 1);
    EXPECT_EQ(com_puts(0, "abc", 13), 4);
    EXPECT_EQ(com_puts(0, "de", -1), 2);
    EXPECT_EQ(com_status(0, 4), 6);
    EXPECT_EQ(com_status(0, 5), 0);
    // Two places left: the text stops at the first byte refused, no terminator.
    EXPECT_EQ(com_puts(0, "fghij", 13), 2);
    EXPECT_EQ(com_status(0, 6), 1);
    EXPECT_EQ(com_putc(0, 'z'), kComTxFull);
    EXPECT_EQ(com_write(0, "zz", 2), 0);
    EXPECT_EQ(com_putc(0, 256), kComBadArg);
    EXPECT_EQ(com_putc(0, -1), kComBadArg);
    EXPECT_EQ(com_status(0, 2), 1);
    EXPECT_EQ(com_status(0, 3), 0);
    EXPECT_EQ(com_status(0, 7), 0);  // a pty has no modem lines
    EXPECT_EQ(com_status(0, 0), kComBadArg);
    EXPECT_EQ(com_status(0, 8), kComBadArg);
    // Flushing loses what was queued; arming then sends nothing.
    ASSERT_EQ(com_flush(0, 3), kComOk);
    EXPECT_EQ(com_status(0, 4), 0);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    EXPECT_EQ(read_fd(peer(), 1, 200), "");
    EXPECT_EQ(com_write(0, "ok", 2), 2);
    EXPECT_EQ(read_fd(peer(), 2, 1000), "ok");
}

TEST_F(Line, RingsBelowTwoRefused) {
    const int sizes[][2] = {{0, 256},  {1, 256},  {256, 0},    {256, 1},
                            {-1, 256}, {256, -5}, {65536, 256}};
    for (const auto& s : sizes) {
        EXPECT_EQ(com_open(0, 3, s[0], s[1]), kComBufSize) << s[0] << " " << s[1];
        EXPECT_EQ(com_status(0, 2), kComNotOpen);
    }
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "a refused open leaves no link";
    EXPECT_EQ(com_open(0, 3, 2, 2), kComOk);
}

TEST_F(Line, PortNumbersAndClosedPorts) {
    EXPECT_EQ(com_open(2, 3, 256, 256), kComBadPort);
    EXPECT_EQ(com_open(-1, 3, 256, 256), kComBadPort);
    EXPECT_EQ(com_open(0, 0, 256, 256), kComBadArg);
    EXPECT_EQ(com_open(0, 4, 256, 256), kComBadArg);
    const std::pair<const char*, std::function<int()>> ops[] = {
        {"putc", [] { return com_putc(0, 'a'); }},
        {"getc", [] { return com_getc(0); }},
        {"read",
         [] {
             uint8_t b[4];
             return com_read(0, b, 4);
         }},
        {"unread",
         [] {
             const uint8_t b[1] = {'x'};
             return com_unread(0, b, 1);
         }},
        {"status", [] { return com_status(0, 2); }},
        {"setup", [] { return com_setup(0, 9600, 0, 1, 8); }},
        {"dtr", [] { return com_dtr(0, 1); }},
        {"arm", [] { return com_arm(0, 3); }},
        {"xonxoff", [] { return com_xonxoff(0, 30, 70, 17, 19); }},
        {"flush", [] { return com_flush(0, 3); }},
        {"break", [] { return com_break(0, 1); }},
        {"close", [] { return com_close(0); }},
    };
    for (const auto& op : ops) EXPECT_EQ(op.second(), kComNotOpen) << op.first;
    EXPECT_EQ(com_putc(5, 'a'), kComBadPort);
    EXPECT_EQ(com_event(5), 0);
    EXPECT_EQ(std::string(com_device(5)), "");
}

TEST_F(Line, SecondOpenOfOnePortRefused) {
    ASSERT_EQ(open_kit(), kComOk);
    EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
    // The first open is untouched by the refusal.
    EXPECT_EQ(com_putc(0, 'a'), kComOk);
    EXPECT_EQ(read_fd(peer(), 1, 1000), "a");
}

// The shutdown's order: queued, drained, both rings flushed, closed. What
// went to a pseudo-terminal's peer and waits there unread is no longer the
// kit's, and the flush must not take it back.
TEST(LineDevice, BytesHandedOverBeforeTheCloseStillReachThePeer) {
    PtyPair pair;
    ASSERT_GE(pair.master, 0);
    com_wire(0, pair.slave.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    ASSERT_EQ(com_setup(0, 9600, 0, 1, 8), kComOk);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    pair.release_slave();
    ASSERT_EQ(com_puts(0, "bye", 13), 4);
    EXPECT_TRUE(kit_drained(0, 2000));
    EXPECT_EQ(com_flush(0, 3), kComOk);
    EXPECT_EQ(com_close(0), kComOk);
    com_wire(0, nullptr);
    EXPECT_EQ(read_fd(pair.master, 4, 2000), "bye\r");
}

TEST(LineDevice, DeviceHeldElsewhereRefused) {
    PtyPair pair;
    ASSERT_GE(pair.master, 0);
    com_wire(0, pair.slave.c_str());
    com_wire(1, pair.slave.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    // The same device on the other port: as a second program would find it.
    EXPECT_EQ(com_open(1, 3, 256, 256), kComInUse);
    EXPECT_NE(std::string(com_errtext(1)).find("already in use"), std::string::npos)
        << com_errtext(1);
    EXPECT_NE(std::string(com_errtext(1)).find(pair.slave), std::string::npos);
    com_close(0);
    // Another program that locks the device as serial programs do.
    int other = open(pair.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
    close(other);
    EXPECT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    com_close(0);
    com_wire(0, nullptr);
    com_wire(1, nullptr);
}

// errno of an open of path by an unprivileged user (root passes TIOCEXCL).
int open_as_nobody(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LineDevice, ExclusiveAgainstProgramsThatDoNotLock) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to try as another user";
    PtyPair pair;
    ASSERT_EQ(chmod(pair.slave.c_str(), 0666), 0);
    ASSERT_EQ(open_as_nobody(pair.slave), 0);
    com_wire(0, pair.slave.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk);
    EXPECT_EQ(open_as_nobody(pair.slave), EBUSY);
    com_close(0);
    // Given back: the next program may open it even while others hold it.
    EXPECT_EQ(open_as_nobody(pair.slave), 0);
    com_wire(0, nullptr);
}

TEST(LineDevice, ReasonsForDevicesThatCannotServe) {
    TmpDir dir;
    spit(dir.at("plain"), "x");
    struct Case {
        std::string device;
        int code;
        const char* words;
    };
    const Case cases[] = {
        {dir.at("missing"), kComNoDevice, "No such file or directory (set TALVORN_COM2"},
        {"/dev/null", kComSysErr, "not a serial device"},
        {dir.at("plain"), kComSysErr, "not a serial device"},
    };
    for (const Case& c : cases) {
        com_wire(1, c.device.c_str());
        EXPECT_EQ(com_open(1, 3, 256, 256), c.code) << c.device;
        std::string text = com_errtext(1);
        EXPECT_EQ(text.rfind(c.device + ": ", 0), 0u) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_EQ(std::string(com_device(1)), c.device);
    }
    com_wire(1, nullptr);
}

TEST_F(Line, DefaultDeviceFromTheWiring) {
    if (getenv("TALVORN_COM1")) GTEST_SKIP() << "TALVORN_COM1 is set";
    com_wire(0, nullptr);
    EXPECT_EQ(std::string(com_device(0)), "/dev/ttyS0");
}

TEST_F(Line, LinkRules) {
    // A file that is not a link is never replaced.
    spit(link, "precious");
    EXPECT_EQ(com_open(0, 3, 256, 256), kComSysErr);
    EXPECT_NE(std::string(com_errtext(0)).find("not a link"), std::string::npos) << com_errtext(0);
    EXPECT_EQ(slurp(link), "precious");
    unlink(link.c_str());
    // A link left behind by a program that died is replaced.
    ASSERT_EQ(symlink("/dev/pts/nonexistent", link.c_str()), 0);
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u);
    EXPECT_NE(std::string(target), "/dev/pts/nonexistent");
    // A link that is being served is not taken over.
    com_wire(1, ("pty:" + link).c_str());
    EXPECT_EQ(com_open(1, 3, 256, 256), kComInUse);
    EXPECT_EQ(com_close(0), kComOk);
    struct stat st;
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "closing removes the link";
}

// A name longer than the kit holds is refused whole: cutting it would open,
// or link, another name than the one asked for.
TEST(LineDevice, NamesTooLongAreRefusedNotCut) {
    TmpDir dir;
    std::string deep = dir.path + "/";
    while (deep.size() < 300) deep += "d";
    std::string fits = dir.path + "/";
    fits += std::string(255 - fits.size(), 'f');
    struct Case {
        std::string wired;
        int code;
    };
    const Case cases[] = {
        {deep, kComNameLong},
        {"pty:" + deep, kComNameLong},
        {deep + "@115200", kComNameLong},
        {fits, kComNoDevice},  // 255 characters: taken, and simply not there
        {fits + "@115200", kComNoDevice},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(com_wire(1, c.wired.c_str()), kComOk);
        EXPECT_EQ(com_open(1, 3, 256, 256), c.code) << c.wired;
        std::string text = com_errtext(1);
        if (c.code == kComNameLong) {
            EXPECT_NE(text.find("more than the 255 the comm kit takes"), std::string::npos) << text;
            EXPECT_NE(text.find(deep.substr(0, 40)), std::string::npos) << "names it: " << text;
            EXPECT_NE(text.find("TALVORN_COM2"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "no link at a cut name";
    std::string huge(5000, 'x');
    EXPECT_EQ(com_wire(1, huge.c_str()), kComNameLong);
    com_wire(1, nullptr);
}

// The claim on a link is a private lock file beside it: held while the link
// is served, out of reach of other users, and gone with the link.
TEST_F(Line, ClaimIsAPrivateLockFileBesideTheLink) {
    std::string claim = dir.at(".com1.lock");
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
    struct stat st;
    ASSERT_EQ(lstat(claim.c_str(), &st), 0) << "no lock file beside the link";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int other = open(claim.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "held while served";
    close(other);
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(200);
            int fd = open(claim.c_str(), O_RDONLY);
            _exit(fd < 0 ? errno : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, EACCES)
            << "another user reaches the claim";
    }
    EXPECT_EQ(com_close(0), kComOk);
    EXPECT_NE(lstat(claim.c_str(), &st), 0) << "the claim goes with the link";
    // A lock file that is not this user's is not trusted as a claim.
    if (geteuid() == 0) {
        int planted = open(claim.c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(planted, 0);
        ASSERT_EQ(fchown(planted, 65534, 65534), 0);
        close(planted);
        EXPECT_EQ(com_open(0, 3, 256, 256), kComInUse);
        EXPECT_NE(std::string(com_errtext(0)).find("not a file of this user"), std::string::npos)
            << com_errtext(0);
        EXPECT_NE(lstat(link.c_str(), &st), 0) << "no link made";
        unlink(claim.c_str());
    }
    EXPECT_EQ(com_open(0, 3, 256, 256), kComOk) << com_errtext(0);
}

TEST_F(Line, PeerHangingUpDoesNotEndTheLine) {
    ASSERT_EQ(open_kit(), kComOk);
    for (int round = 0; round < 3; ++round) {
        int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        write_fd(fd, "r" + std::to_string(round));
        EXPECT_EQ(kit_read(0, 2, 1000), "r" + std::to_string(round));
        ASSERT_EQ(com_putc(0, '0' + round), kComOk);
        EXPECT_EQ(read_fd(fd, 1, 1000), std::string(1, static_cast<char>('0' + round)));
        close(fd);
    }
    int64_t cpu0 = cpu_ms();
    pc_sleep_ms(300);
    EXPECT_LT(cpu_ms() - cpu0, 60) << "no peer: the thread sleeps";
    EXPECT_EQ(com_event(0), 0);
}

}  // namespace
