// Network ports against the real engine: ser2net on 127.0.0.1, started in
// the foreground for each test and ended by its PID, holding a
// pseudo-terminal whose other side the test plays as the station.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cinttypes>

#include "need_tool.h"
#include "peer.h"

namespace {

constexpr char kSer2net[] = "/usr/sbin/ser2net";
constexpr char kStrace[] = "/usr/bin/strace";

// True while something listens on 127.0.0.1:port (read from the kernel's
// table, so that no test connection is ever made).
bool listening(int port) {
    char key[32];
    snprintf(key, sizeof key, "0100007F:%04X 00000000:0000 0A", port);
    return slurp("/proc/net/tcp").find(key) != std::string::npos;
}

// True while any socket has 127.0.0.1:port as its own address, listening
// or connected: ser2net could not bind it.
bool taken(int port) {
    char key[32];
    // No state is part of the key, so a connection still winding down on the port counts as well.
    snprintf(key, sizeof key, " 0100007F:%04X ", port);
    return slurp("/proc/net/tcp").find(key) != std::string::npos;
}

int pick_port() {
    // Below the kernel's range for outgoing connections (from 32768), so
    // that no client takes it meanwhile; the process id keeps tests that
    // start in the same millisecond apart.
    for (int i = 0; i < 200; ++i) {
        int64_t mix = mono_now_ms() * 7919 + static_cast<int64_t>(getpid()) * 31 + i * 104729;
        // Gives 12000 to 31999. The factor on i moves each further try about 4729 places on, so it
        // does not just probe the neighbours of a busy port.
        int p = 12000 + static_cast<int>(mix % 20000);
        if (!taken(p)) return p;
    }
    return 31000;
}

class Ser2net : public ::testing::Test {
   protected:
    TmpDir dir;
    PtyPair station;
    // Picked once for each test, so a server stopped and started again comes back at the address
    // the kit is already wired to.
    int port = pick_port();
    pid_t pid = -1;  // ser2net, or strace with ser2net under it
    bool traced = false;

    void SetUp() override {
        NEED_TOOL(kSer2net, "ser2net");
        NEED_TOOL(kStrace, "strace");
    }
    void TearDown() override {
        // The kit lets go first, so that stopping the server is not seen as a loss and no
        // reconnecting starts.
        com_close(0);
        com_wire(0, nullptr);
        stop();
    }
    // accepter: "" for raw TCP, "telnet(rfc2217)," for RFC 2217.
    void start(const char* accepter, bool trace = false) {
        std::string cfg = dir.at("ser2net.yaml");
        // The accepter text is put in front of tcp, which layers telnet over the connection or
        // leaves it raw. The device starts at 9600 with one stop bit; the tests tell the kit's
        // settings apart from these.
        spit(cfg, std::string("connection: &station\n  accepter: ") + accepter + "tcp,127.0.0.1," +
                      std::to_string(port) + "\n  connector: serialdev," + station.slave +
                      ",9600n81,local\n");
        std::vector<std::string> argv;
        // Follows child processes and records only ioctl calls, which is how a break reaches a
        // device.
        if (trace) argv = {kStrace, "-f", "-e", "trace=ioctl", "-o", dir.at("trace")};
        for (const char* a : {kSer2net, "-n", "-u", "-c"}) argv.emplace_back(a);
        argv.push_back(cfg);
        argv.push_back("-P");
        argv.push_back(dir.at("pid"));
        traced = trace;
        pid = spawn_on(argv, "/dev/null", dir.path, dir.at("ser2net.log"));
        ASSERT_GT(pid, 0);
        // The server counts as started only once its port is in the listening state; opening the
        // kit earlier would be refused.
        ASSERT_TRUE(within(30000, [&] { return listening(port); })) << slurp(dir.at("ser2net.log"));
    }
    // ser2net itself: under strace, strace's child.
    pid_t engine() {
        if (!traced) return pid;
        // The kernel lists the children's process ids with spaces between them, and atoi takes the
        // first. An empty list gives 0, which stop checks for.
        std::string kids =
            slurp("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
        return static_cast<pid_t>(atoi(kids.c_str()));
    }
    void stop() {
        if (pid <= 0) return;
        pid_t e = engine();
        // The signal goes to ser2net itself, and strace ends when its child does. The check
        // matters because kill with 0 would signal the test's whole process group.
        if (e > 0) kill(e, SIGTERM);
        wait_child(pid, 5000);
        // Makes a second stop do nothing, so TearDown may follow a test that has already stopped
        // the server.
        pid = -1;
        // Waits until the port is given up, so that a start right afterwards can bind it.
        within(5000, [&] { return !listening(port); });
    }
    int open_kit(const char* scheme) {
        std::string v = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
        com_wire(0, v.c_str());
        int rc = com_open(0, 3, 4096, 4096);
        if (rc != kComOk) return rc;
        com_arm(0, 3);
        // 19200 with two stop bits differs from the server's own line in both respects, so
        // station_at can tell whose settings are in force.
        return com_setup(0, 19200, 0, 2, 8);
    }
    // The line settings of the device ser2net holds.
    bool station_at(speed_t speed, bool two_stops) {
        termios t{};
        // On Linux the master side of a pseudo-terminal reports the settings made on the slave
        // side, so the test need not open the device ser2net holds.
        return tcgetattr(station.master, &t) == 0 && cfgetospeed(&t) == speed &&
               ((t.c_cflag & CSTOPB) != 0) == two_stops;
    }
    void both_ways(const std::string& tag) {
        // The tag differs from call to call, so bytes left over from an earlier exchange would not
        // match. The 5 is the length of the word and its space.
        write_fd(station.master, "ping " + tag);
        EXPECT_EQ(kit_read(0, 5 + tag.size(), 5000), "ping " + tag);
        ASSERT_EQ(com_puts(0, ("pong " + tag).c_str(), -1), static_cast<int>(5 + tag.size()));
        EXPECT_EQ(read_fd(station.master, 5 + tag.size(), 5000), "pong " + tag);
    }
};

TEST_F(Ser2net, RawTcpBothWaysLeavesTheServersSettings) {
    start("");
    ASSERT_EQ(open_kit("socket"), kComOk) << com_errtext(0);
    both_ways("raw");
    // Needs no waiting: data has already passed both ways, so the connection is up and the
    // server's own 9600 must still stand.
    EXPECT_TRUE(station_at(B9600, false)) << "raw TCP carries no settings";
}

TEST_F(Ser2net, Rfc2217BothWaysWithTheSettingsFilesLine) {
    start("telnet(rfc2217),");
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    // The settings travel as commands after the option is agreed, so they reach the device some
    // time after com_setup has returned.
    EXPECT_TRUE(within(5000, [&] { return station_at(B19200, true); }));
    both_ways("telnet");
    ASSERT_EQ(com_setup(0, 4800, 0, 1, 8), kComOk);
    EXPECT_TRUE(within(5000, [&] { return station_at(B4800, false); }));
    both_ways("again");
}

TEST_F(Ser2net, BreakReachesTheDevice) {
    start("telnet(rfc2217),", true);
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    both_ways("before");
    ASSERT_EQ(com_break(0, 3), kComOk);
    EXPECT_TRUE(within(5000, [&] {
        std::string t = slurp(dir.at("trace"));
        size_t on = t.find("TIOCSBRK");
        // The second search starts at the first hit, so the break must be switched off after it
        // was switched on.
        return on != std::string::npos && t.find("TIOCCBRK", on) != std::string::npos;
    })) << slurp(dir.at("trace")).substr(0, 2000);
    both_ways("after");
}

TEST_F(Ser2net, StoppedAndStartedAgainTheLineComesBack) {
    start("telnet(rfc2217),");
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    both_ways("first");
    stop();
    ASSERT_TRUE(within(5000, [] { return com_event(0) == kComLost; }));
    EXPECT_EQ(com_event(0), 0);
    // Writes the same configuration again, with the same port and the same pseudo-terminal behind
    // it.
    start("telnet(rfc2217),");
    ASSERT_TRUE(within(8000, [] { return com_putc(0, '!') == kComOk; }));
    EXPECT_EQ(read_fd(station.master, 1, 5000), "!");
    // The new server is configured for 9600 and one stop bit, so 19200 with two can only come from
    // the kit repeating its settings; the test itself makes no second com_setup.
    EXPECT_TRUE(within(5000, [&] { return station_at(B19200, true); }))
        << "the settings sent again";
    both_ways("second");
    EXPECT_EQ(com_event(0), 0);
}

TEST_F(Ser2net, FloodBothWaysNothingLost) {
    start("telnet(rfc2217),");
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    both_ways("start");
    const std::string in = test_bytes(192 * 1024, 7);
    // Writing has its own thread because 192 KB is more than the buffers on the way hold: the
    // writer would stall unless the kit is read at the same time.
    std::thread writer([&] {
        size_t done = 0;
        int64_t end = mono_now_ms() + 60000;
        while (done < in.size() && mono_now_ms() < end) {
            ssize_t n = write(station.master, in.data() + done, in.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            pollfd p{station.master, POLLOUT, 0};
            // A write may take only part or nothing. It then waits up to 50 ms for room instead of
            // spinning, and the end time makes sure join returns even if the data stops moving.
            if (n <= 0) poll(&p, 1, 50);
        }
    });
    std::string got = kit_read(0, in.size(), 60000);
    writer.join();
    // The size is compared on its own so that a loss shows as two numbers; the contents are
    // compared as a plain true or false, which keeps 192 KB out of the log.
    EXPECT_EQ(got.size(), in.size());
    EXPECT_TRUE(got == in) << "every byte, FF included, in order";

    const std::string out = test_bytes(64 * 1024, 99);
    std::string seen;
    // seen belongs to this thread until join; the test reads it only afterwards.
    std::thread reader([&] { seen = read_fd(station.master, out.size(), 60000); });
    size_t sent = 0;
    int64_t end = pc_ms() + 60000;
    while (sent < out.size() && pc_ms() < end) {
        // May accept less than was offered or nothing at all, so only a positive count moves sent
        // forward, and the next round offers the rest after a short wait.
        int n = com_write(0, out.data() + sent, static_cast<int>(out.size() - sent));
        if (n > 0) sent += static_cast<size_t>(n);
        if (sent < out.size()) pc_wait(10);
    }
    reader.join();
    EXPECT_EQ(seen.size(), out.size());
    EXPECT_TRUE(seen == out);
}

}  // namespace
