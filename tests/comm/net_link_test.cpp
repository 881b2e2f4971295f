// Network ports end to end: a scripted server of the test's own on
// 127.0.0.1 for the protocol's corners, and ser2net (started here in the
// foreground, ended by its PID) holding a pseudo-terminal the test plays
// as the station.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "peer.h"

namespace {

// A listening socket on 127.0.0.1; port 0 picks a free one.
int listen_on(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    // Lets a test listen again on a port it has just closed, as the reconnect test does;
    // connections still winding down there could otherwise make bind fail.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
        // A failed listener is closed here, so -1 leaves nothing for the caller to clean up.
        close(s);
        return -1;
    }
    return s;
}

int port_of_socket(int s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // After a bind to port 0 only the kernel knows the number it picked; it comes back in network
    // byte order.
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A port nobody listens on (taken and given back).
int free_port() {
    int s = listen_on(0);
    int p = port_of_socket(s);
    // With the listener gone, a connection to this port is refused at once instead of waiting for
    // an accept.
    close(s);
    return p;
}

int accept_within(int ls, int ms) {
    pollfd p{ls, POLLIN, 0};
    // A timeout and a failed poll both give -1. The accepted socket is set non-blocking here,
    // because on Linux it does not take that over from the listener.
    if (poll(&p, 1, ms) <= 0) return -1;
    return accept4(ls, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// Everything that arrives on fd until it is quiet for quiet_ms (at most ms).
std::string read_quiet(int fd, int quiet_ms, int ms) {
    std::string got;
    int64_t end = mono_now_ms() + ms;
    while (mono_now_ms() < end) {
        std::string more = read_fd(fd, 1 << 16, quiet_ms);
        // An empty read counts as quiet and ends the loop; the end time stops a peer that keeps
        // talking. The time is looked at between reads, so the last read may run past it.
        if (more.empty()) break;
        got += more;
    }
    return got;
}

// Reads fd until want appears in what came (at most ms); all that came.
std::string read_until(int fd, const std::string& want, int ms) {
    // Reads one byte at a time so that nothing behind want is taken off the socket: the next read
    // starts right after it. On a timeout the result simply lacks want, and the caller's own check
    // shows it.
    std::string got;
    int64_t end = mono_now_ms() + ms;
    while (got.find(want) == std::string::npos && mono_now_ms() < end) got += read_fd(fd, 1, 50);
    return got;
}

// Builds a string that may hold zero bytes, so that wire commands can be searched for with find.
std::string X(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    // Moves on by one byte after a match, so overlapping matches count too: aa is found twice in
    // aaa.
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// DO 44 stands last, so options 0 and 3 are settled both ways before the kit is free to send its
// port commands.
const std::string kAgree = X({255, 253, 0, 255, 251, 0, 255, 253, 3, 255, 251, 3, 255, 253, 44});

// ls is the test's listener and conn the kit's connection to it. A value of -1 means closed, and a
// test that closes one early must set it to -1, or TearDown would close a number that may by then
// belong to something else.
class NetLink : public ::testing::Test {
   protected:
    int ls = -1, conn = -1, port = 0;
    void SetUp() override {
        ls = listen_on(0);
        ASSERT_GE(ls, 0);
        port = port_of_socket(ls);
    }
    void TearDown() override {
        // The port and its wiring belong to the process, not to the fixture, so both are undone
        // for the next test. The kit is closed ahead of the sockets, so it does not see a lost
        // server here.
        com_close(0);
        com_wire(0, nullptr);
        if (conn >= 0) close(conn);
        if (ls >= 0) close(ls);
    }
    int open_kit(const std::string& scheme) {
        std::string v = scheme + "://127.0.0.1:" + std::to_string(port);
        com_wire(0, v.c_str());
        // Connects before anything is accepted: the kernel completes the connection from the
        // listen queue, so one thread can play both sides. The result is the kit's own code, or -1
        // if no connection turned up within 5 seconds.
        int rc = com_open(0, 3, 4096, 4096);
        if (rc != kComOk) return rc;
        com_setup(0, 9600, 0, 1, 8);
        com_arm(0, 3);
        conn = accept_within(ls, 5000);
        return conn >= 0 ? kComOk : -1;
    }
};

TEST_F(NetLink, RawBothWaysBannerLossAndReconnect) {
    ASSERT_EQ(open_kit("socket"), kComOk) << com_errtext(0);
    EXPECT_STREQ(com_device(0), ("socket://127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_EQ(com_write(0, "raw\xff\x11", 5), 5);
    EXPECT_EQ(read_fd(conn, 5, 3000), "raw\xff\x11") << "raw TCP carries every byte as it is";
    write_fd(conn, std::string("in\xff", 3));
    EXPECT_EQ(kit_read(0, 3, 3000), std::string("in\xff", 3));

    // The server says why it closes, and closes.
    write_fd(conn, "port already in use\r\n");
    close(conn);
    conn = -1;
    // The listener goes as well, so that attempts to connect again fail until the test listens
    // once more.
    close(ls);
    ls = -1;
    // What the server sent just before closing must still be readable, all 21 bytes with CR and
    // LF, although the connection has ended.
    EXPECT_EQ(kit_read(0, 21, 3000), "port already in use\r\n");
    ASSERT_TRUE(within(3000, [] { return com_event(0) == kComLost; }));
    EXPECT_EQ(com_event(0), 0) << "reported once";
    EXPECT_NE(std::string(com_errtext(0)).find("server closed the connection"), std::string::npos)
        << com_errtext(0);
    EXPECT_EQ(com_putc(0, 'z'), kComLost);
    int64_t cpu0 = cpu_ms();
    pc_sleep_ms(2500);
    EXPECT_LT(cpu_ms() - cpu0, 80) << "connecting again once a second costs nothing";

    ls = listen_on(port);
    ASSERT_GE(ls, 0);
    conn = accept_within(ls, 5000);
    ASSERT_GE(conn, 0) << "connected again";
    ASSERT_TRUE(within(3000, [] { return com_putc(0, 'b') == kComOk; }));
    // The first byte on the new connection is b: the z refused during the loss was not kept and
    // sent later.
    EXPECT_EQ(read_fd(conn, 1, 3000), "b");
    EXPECT_EQ(com_event(0), 0);
}

TEST_F(NetLink, TelnetNegotiatesSendsSettingsAndDoublesFf) {
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    // DO 3 is the last of the five offers, so by the time it arrives the others are in the string
    // too.
    std::string offers = read_until(conn, X({255, 253, 3}), 3000);
    EXPECT_NE(offers.find(X({255, 251, 44})), std::string::npos);
    EXPECT_NE(offers.find(X({255, 251, 0})), std::string::npos);
    EXPECT_NE(offers.find(X({255, 253, 0})), std::string::npos);
    EXPECT_NE(offers.find(X({255, 251, 3})), std::string::npos);
    write_fd(conn, kAgree);
    // 9600 = 00 00 25 80, 8 bits, no parity (1), one stop bit.
    std::string got = read_until(conn, X({255, 250, 44, 4, 1, 255, 240}), 3000);
    EXPECT_NE(got.find(X({255, 250, 44, 1,   0,   0,   0x25, 0x80, 255, 240, 255, 250,
                          44,  2,   8,  255, 240, 255, 250,  44,   3,   1,   255, 240})),
              std::string::npos);

    // A port reset sends the four again, even unchanged; a binary transfer's
    // switch to 8 bits among them.
    ASSERT_EQ(com_setup(0, 2400, 2, 2, 7), kComOk);
    got = read_until(conn, X({255, 250, 44, 4, 2, 255, 240}), 3000);
    EXPECT_NE(got.find(X({255, 250, 44, 1,   0,   0,   0x09, 0x60, 255, 240, 255, 250,
                          44,  2,   7,  255, 240, 255, 250,  44,   3,   3,   255, 240})),
              std::string::npos);
    ASSERT_EQ(com_setup(0, 2400, 2, 2, 8), kComOk);
    got = read_until(conn, X({255, 250, 44, 4, 2, 255, 240}), 3000);
    EXPECT_NE(got.find(X({255, 250, 44, 2, 8, 255, 240})), std::string::npos);

    // The literal is split because b is a hex digit and would be read as part of the \xff escape.
    // Its 3 bytes arrive as 4.
    ASSERT_EQ(com_write(0,
                        "a\xff"
                        "b",
                        3),
              3);
    EXPECT_EQ(read_fd(conn, 4, 3000),
              "a\xff\xff"
              "b");
    write_fd(conn, "x\xff\xffy");
    EXPECT_EQ(kit_read(0, 3, 3000), "x\xffy");

    // Break, lines, flow and flush as commands; none of them waits for a
    // reply, and none comes.
    ASSERT_EQ(com_break(0, 2), kComOk);
    ASSERT_EQ(com_dtr(0, 0), kComOk);
    ASSERT_EQ(com_hwflow(0, 25, 75, 1, 1), kComOk);
    ASSERT_EQ(com_flush(0, 3), kComOk);
    // The flush was asked for last, so its command marks the point where all those before it have
    // arrived.
    got = read_until(conn, X({255, 250, 44, 12, 3, 255, 240}), 3000);
    size_t on = got.find(X({255, 250, 44, 5, 5, 255, 240}));
    size_t off = got.find(X({255, 250, 44, 5, 6, 255, 240}));
    ASSERT_NE(on, std::string::npos);
    ASSERT_NE(off, std::string::npos);
    EXPECT_LT(on, off);
    EXPECT_NE(got.find(X({255, 250, 44, 5, 9, 255, 240})), std::string::npos) << "DTR off";
    EXPECT_NE(got.find(X({255, 250, 44, 5, 3, 255, 240})), std::string::npos) << "RTS/CTS";
    ASSERT_EQ(com_putc(0, 'k'), kComOk);
    // read_until stopped right behind the flush command, so a k as the very next byte shows that
    // no further command followed it.
    EXPECT_EQ(read_fd(conn, 1, 3000), "k");

    // The server's modem state is condition 7.
    write_fd(conn, X({255, 250, 44, 107, 0xB3, 255, 240}));
    // Only the upper four bits are kept: 0xB3 is reported as 0xB0.
    EXPECT_TRUE(within(3000, [] { return com_status(0, kStModem) == 0xB0; }));
}

TEST_F(NetLink, TelnetStormsAndEndlessSubnegotiationStayBounded) {
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    read_until(conn, X({255, 253, 3}), 3000);
    write_fd(conn, kAgree);
    // Drains the offers and settings, so that what is read later is only the answer to the storm.
    read_quiet(conn, 300, 3000);
    std::string storm;
    for (int i = 0; i < 20000; ++i) storm += X({255, 253, 24, 255, 251, 1, 255, 251, 0});
    write_fd(conn, storm);
    std::string sb = X({255, 250, 44, 107});
    sb += std::string(1 << 20, 'q');
    write_fd(conn, sb + X({255, 240}) + "after");
    // Bytes are decoded in order, so once this text is out, the storm and the subnegotiation
    // before it have been dealt with and no refusal is still to be produced.
    EXPECT_EQ(kit_read(0, 5, 10000), "after") << "nothing of the subnegotiation is data";
    std::string answers = read_quiet(conn, 300, 5000);
    EXPECT_EQ(count_of(answers, X({255, 252, 24})), 1u);
    EXPECT_EQ(count_of(answers, X({255, 254, 1})), 1u);
    // WILL 0 was agreed in kAgree and gets no answer, which leaves two refusals of three bytes
    // each from 180000 bytes of storm.
    EXPECT_EQ(answers.size(), 6u) << "one refusal each, nothing else";
    EXPECT_EQ(com_status(0, kStModem), 0);
}

TEST_F(NetLink, ServerThatNeverAnswersDoesNotHoldThePort) {
    ASSERT_EQ(open_kit("rfc2217"), kComOk) << com_errtext(0);
    // No negotiation ever comes back: data still flows both ways, and the
    // settings wait without blocking anything.
    ASSERT_EQ(com_setup(0, 19200, 0, 1, 8), kComOk);
    // Accepted although it cannot reach the server yet; the check below that no 255 250 was sent
    // proves it stayed off the wire.
    ASSERT_EQ(com_break(0, 1), kComOk);
    ASSERT_EQ(com_puts(0, "hi", -1), 2);
    std::string got = read_until(conn, "hi", 3000);
    // The offers come ahead of the text in the same stream, so only the end of what was read is
    // compared.
    EXPECT_EQ(got.substr(got.size() - 2), "hi");
    EXPECT_EQ(got.find(X({255, 250})), std::string::npos) << "no command before the option";
    write_fd(conn, "yo");
    EXPECT_EQ(kit_read(0, 2, 3000), "yo");
}

TEST(NetOpen, FailuresNameHostPortAndReason) {
    struct Case {
        std::string value;
        const char* reason;
    };
    // Two different stages fail: one address is reachable but has no listener, the other has a
    // name under .invalid, which is reserved never to resolve.
    const Case cases[] = {
        {"socket://127.0.0.1:" + std::to_string(free_port()), "connection refused"},
        {"rfc2217://no-such-host.invalid:4000", "name not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        com_wire(0, c.value.c_str());
        EXPECT_EQ(com_open(0, 3, 256, 256), kComNoServer);
        std::string err = com_errtext(0);
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("TALVORN_COM1"), std::string::npos) << err;
        EXPECT_NE(err.find("port "), std::string::npos) << err;
        // A failed open leaves the port closed, so it can be wired to the next value without a
        // com_close.
        EXPECT_EQ(com_status(0, 1), kComNotOpen);
    }
    // A malformed value is a bad argument, told apart from a server that cannot be reached.
    com_wire(0, "socket://127.0.0.1:0");
    EXPECT_EQ(com_open(0, 3, 256, 256), kComBadArg);
    com_wire(0, nullptr);
}

}  // namespace
