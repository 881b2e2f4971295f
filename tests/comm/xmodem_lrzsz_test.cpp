// XMODEM against lrzsz's sx and rx on the other end of the kit's pty, both
// ways, CRC-16 and checksum, clean and damaged lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "need_tool.h"
#include "peer.h"
#include "platform/comm/port.h"

namespace {

constexpr const char* kSx = "/usr/bin/sx";
constexpr const char* kRx = "/usr/bin/rx";

std::vector<std::string> g_status;
void collect(const char* s) {
    g_status.push_back(s);
}

class Lrzsz : public ::testing::Test {
   protected:
    TmpDir dir;
    std::string link = dir.at("com1");
    XmTiming saved = xm_timing;

    void SetUp() override {
        NEED_TOOL(kSx, "lrzsz");
        NEED_TOOL(kRx, "lrzsz");
        g_status.clear();
        com_wire(0, ("pty:" + link).c_str());
        ASSERT_EQ(com_open(0, 3, 1024, 512), kComOk) << com_errtext(0);
        ASSERT_EQ(com_setup(0, 19200, 0, 1, 8), kComOk);
        ASSERT_EQ(com_arm(0, 3), kComOk);
        // rx empties its input after every answer it writes, so an EOT that
        // comes quickly can be lost, and it waits 5 s before it asks again:
        // the kit repeats the EOT after 2 s of silence instead. Its last ACK,
        // which it often loses as it empties the line on the way out, is
        // then not waited for long.
        xm_timing.eot_ms = 2000;
    }
    void TearDown() override {
        xm_timing = saved;
        com_close(0);
        com_wire(0, nullptr);
        kbd_clear();
    }
    std::string log() const { return slurp(dir.at("peer.log")); }
    pid_t run(const std::vector<std::string>& argv, const std::string& tty) {
        return spawn_on(argv, tty, dir.path, dir.at("peer.log"));
    }
};

// What the kit wrote must be the file, filled up with pad to whole blocks.
void expect_padded(const std::string& got, const std::string& want, char pad) {
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_LT(got.size() - want.size(), want.empty() ? 1u : 128u);
    EXPECT_TRUE(got.compare(0, want.size(), want) == 0) << "contents differ";
    EXPECT_EQ(got.substr(want.size()), std::string(got.size() - want.size(), pad));
}

class LrzszWays : public Lrzsz, public ::testing::WithParamInterface<bool> {
   protected:
    bool crc() const { return GetParam(); }
};

TEST_P(LrzszWays, KitReceivesFromSx) {
    for (size_t size : {0, 1, 128, 129, 5000}) {
        SCOPED_TRACE(size);
        xm_timing.crc_tries = crc() ? 3 : 0;
        std::string data = test_bytes(size, static_cast<uint32_t>(size));
        spit(dir.at("out.bin"), data);
        std::string dest = dir.at("in.bin");
        pid_t pid = run({kSx, "-X", "-q", "out.bin"}, link);
        EXPECT_EQ(xm_recv(0, dest.c_str(), collect, 27), kXmOk) << log();
        EXPECT_EQ(wait_child(pid, 5000), 0) << log();
        // Each size replaces the one before; an empty file brings no block.
        if (size == 0)
            EXPECT_EQ(slurp(dest), "<missing>");
        else
            expect_padded(slurp(dest), data, '\x1a');
        ASSERT_FALSE(g_status.empty());
        EXPECT_EQ(g_status.back().rfind("XMODEM Download Complete - Received ", 0), 0u);
        g_status.clear();
    }
}

TEST_P(LrzszWays, KitSendsToRx) {
    for (size_t size : {0, 1, 128, 129, 5000}) {
        SCOPED_TRACE(size);
        std::string data = test_bytes(size, static_cast<uint32_t>(size + 1));
        std::string src = dir.at("out.bin");
        spit(src, data);
        unlink(dir.at("in.bin").c_str());
        std::vector<std::string> argv = {kRx, "-X", "-q", "-t", "10", "in.bin"};
        if (crc()) argv.insert(argv.begin() + 2, "-c");
        pid_t pid = run(argv, link);
        EXPECT_EQ(xm_send(0, src.c_str(), 0, collect, 27), kXmOk) << log();
        EXPECT_EQ(wait_child(pid, 5000), 0) << log();
        expect_padded(slurp(dir.at("in.bin")), data, '\0');
        ASSERT_GE(g_status.size(), 2u);
        EXPECT_EQ(g_status[g_status.size() - 2], "XMODEM OK");
        g_status.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(Checks, LrzszWays, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Crc16" : "Checksum"; });

TEST_F(Lrzsz, KitReceives1kBlocks) {
    std::string data = test_bytes(5000, 99);
    spit(dir.at("out.bin"), data);
    std::string dest = dir.at("in.bin");
    pid_t pid = run({kSx, "-X", "-k", "-q", "out.bin"}, link);
    EXPECT_EQ(xm_recv(0, dest.c_str(), collect, 27), kXmOk) << log();
    EXPECT_EQ(wait_child(pid, 5000), 0) << log();
    std::string got = slurp(dest);
    ASSERT_GE(got.size(), data.size());
    EXPECT_TRUE(got.compare(0, data.size(), data) == 0);
    EXPECT_LT(got.size() - data.size(), 1024u);
    EXPECT_EQ(got.substr(data.size()), std::string(got.size() - data.size(), '\x1a'));
}

TEST_F(Lrzsz, XonXoffBytesAreDataDuringATransfer) {
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    std::string data;
    for (int i = 0; i < 600; ++i) data.push_back(i % 3 ? '\x11' : '\x13');
    std::string src = dir.at("out.bin");
    spit(src, data);
    pid_t pid = run({kRx, "-X", "-c", "-q", "-t", "10", "in.bin"}, link);
    EXPECT_EQ(xm_send(0, src.c_str(), 0, collect, 27), kXmOk) << log();
    EXPECT_EQ(wait_child(pid, 5000), 0) << log();
    expect_padded(slurp(dir.at("in.bin")), data, '\0');
    pid = run({kSx, "-X", "-q", "out.bin"}, link);
    EXPECT_EQ(xm_recv(0, dir.at("back.bin").c_str(), collect, 27), kXmOk) << log();
    EXPECT_EQ(wait_child(pid, 5000), 0) << log();
    expect_padded(slurp(dir.at("back.bin")), data, '\x1a');
    // Software flow is on again afterwards.
    EXPECT_EQ(com_ports[0].flow, kFlowXon);
}

TEST_F(Lrzsz, RxReportingErrorsMakesTheKitResend) {
    std::string data = test_bytes(5000, 5);
    std::string src = dir.at("out.bin");
    spit(src, data);
    pid_t pid = run({kRx, "-X", "-c", "-q", "-t", "10", "--errors", "1500", "in.bin"}, link);
    EXPECT_EQ(xm_send(0, src.c_str(), 0, collect, 27), kXmOk) << log();
    EXPECT_EQ(wait_child(pid, 10000), 0) << log();
    expect_padded(slurp(dir.at("in.bin")), data, '\0');
}

// The abort key (or Ctrl-Break) in the middle of an upload: rx hears the
// cancel and ends at once with its failure status, instead of asking for
// the next block for minutes.
int g_blocks_sent = 0;
void abort_after_five(const char* s) {
    g_status.push_back(s);
    if (std::string(s).find("Sent Block") != std::string::npos && ++g_blocks_sent == 5) kbd_push(0);
}

TEST_F(Lrzsz, RxEndsAtOnceWhenTheKitCancels) {
    std::string src = dir.at("out.bin");
    spit(src, test_bytes(200000, 21));
    for (bool crc : {true, false}) {
        SCOPED_TRACE(crc ? "CRC-16" : "checksum");
        g_blocks_sent = 0;
        kbd_clear();
        std::vector<std::string> argv = {kRx, "-X", "-q", "in.bin"};
        if (crc) argv.insert(argv.begin() + 2, "-c");
        pid_t pid = run(argv, link);
        EXPECT_EQ(xm_send(0, src.c_str(), 0, abort_after_five, 27), kXmAbort);
        int rc = wait_child(pid, 5000);
        EXPECT_NE(rc, -1) << "rx still running: " << log();
        EXPECT_NE(rc, 0);
        EXPECT_EQ(g_status.back(), "XMODEM ABORT - User.");
        kit_read(0, 4096, 300);  // what rx said as it went
    }
}

// A line between the kit and lrzsz that damages bytes on their way.
class DamagedLine : public Lrzsz {
   protected:
    PtyPair far;
    int near_fd = -1;
    std::unique_ptr<Relay> relay;

    void SetUp() override {
        Lrzsz::SetUp();
        if (IsSkipped()) return;
        // Quick to give up on a damaged block; rx asks again after a second,
        // so the kit sends a block again on its own only a little later.
        xm_timing.byte_ms = 300;
        xm_timing.ack_ms = 1500;
        near_fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(near_fd, 0);
    }
    void TearDown() override {
        relay.reset();
        if (near_fd >= 0) close(near_fd);
        Lrzsz::TearDown();
    }
    void start(Relay::Damage d) {
        relay = std::make_unique<Relay>(near_fd, far.master, std::move(d));
        far.release_slave();
    }
};

// Every n-th byte kit -> peer (dir 0) or peer -> kit (dir 1) flipped.
Relay::Damage every(uint64_t n0, uint64_t n1) {
    return [=](int dir, uint64_t pos, uint8_t b) -> int {
        uint64_t n = dir == 0 ? n0 : n1;
        if (n == 0 || pos % n != n - 1) return b;
        return b ^ 0x5A;
    };
}

// The bytes at the given positions of one direction flipped or lost.
struct Fault {
    const char* name;
    int dir;  // 0: kit -> peer, 1: peer -> kit (for the kit receiving)
    std::vector<uint64_t> at;
    bool drop;
};

void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.name;
}

Relay::Damage at_positions(const Fault& f, bool kit_sends) {
    int dir = kit_sends ? 1 - f.dir : f.dir;
    return [=](int d, uint64_t pos, uint8_t b) -> int {
        if (d != dir || std::find(f.at.begin(), f.at.end(), pos) == f.at.end()) return b;
        return f.drop ? -1 : b ^ 0x5A;
    };
}

// Data: bytes of blocks; answers: the receiver's ACK, NAK and 'C'.
const Fault kFaults[] = {
    {"FlippedData", 1, {2500}, false},
    {"DroppedData", 1, {1000}, true},
    {"DroppedAnswer", 0, {25}, true},
};

class DamagedWays : public DamagedLine, public ::testing::WithParamInterface<Fault> {};

TEST_P(DamagedWays, KitReceivingEndsInTheFile) {
    const Fault& f = GetParam();
    std::string data = test_bytes(5000, 11);
    spit(dir.at("out.bin"), data);
    std::string dest = dir.at("in.bin");
    start(at_positions(f, false));
    pid_t pid = run({kSx, "-X", "-q", "-t", "10", "out.bin"}, far.slave);
    int rc = xm_recv(0, dest.c_str(), collect, 27);
    wait_child(pid, 20000);
    EXPECT_GT(relay->damaged(), 0u);
    // A mild fault is overcome, and what is reported good is the file.
    EXPECT_EQ(rc, kXmOk) << log();
    if (rc == kXmOk) expect_padded(slurp(dest), data, '\x1a');
}

TEST_P(DamagedWays, KitSendingEndsInTheFile) {
    const Fault& f = GetParam();
    std::string data = test_bytes(5000, 13);
    std::string src = dir.at("out.bin");
    spit(src, data);
    start(at_positions(f, true));
    pid_t pid = run({kRx, "-X", "-c", "-q", "-t", "10", "in.bin"}, far.slave);
    int rc = xm_send(0, src.c_str(), 0, collect, 27);
    int peer_rc = wait_child(pid, 20000);
    EXPECT_GT(relay->damaged(), 0u);
    EXPECT_EQ(rc, kXmOk) << log();
    EXPECT_EQ(peer_rc, 0) << log();
    if (rc == kXmOk && peer_rc == 0) expect_padded(slurp(dir.at("in.bin")), data, '\0');
}

INSTANTIATE_TEST_SUITE_P(Faults, DamagedWays, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DamagedLine, HeavyDamageNeverPassesAWrongFileAsGood) {
    std::string data = test_bytes(3000, 17);
    spit(dir.at("out.bin"), data);
    std::string dest = dir.at("in.bin");
    xm_timing.retries = 4;
    // Every 23rd byte towards the kit flipped: no block arrives whole.
    start(every(0, 23));
    pid_t pid = run({kSx, "-X", "-q", "-t", "10", "out.bin"}, far.slave);
    int rc = xm_recv(0, dest.c_str(), collect, 27);
    wait_child(pid, 20000);
    EXPECT_EQ(rc, kXmRetries);
    ASSERT_FALSE(g_status.empty());
    EXPECT_EQ(g_status.back().rfind("XMODEM ERROR - ", 0), 0u) << g_status.back();
    EXPECT_EQ(slurp(dest), "<missing>") << "nothing damaged was kept";
    EXPECT_EQ(slurp(dest + ".part"), "<missing>");
}

}  // namespace
