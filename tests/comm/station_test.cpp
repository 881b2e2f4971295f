// The simulated remote station, met through the kit as the terminal meets
// it: banner, echo, commands, a flood held back by flow control, XMODEM
// both ways with lrzsz behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "need_tool.h"
#include "peer.h"

namespace {

const std::string kStation = std::string(TALVORN_SOURCE_DIR) + "/tools/station/station.py";

std::vector<std::string> g_status;
void collect(const char* s) {
    g_status.push_back(s);
}

// What the kit receives until it holds want (or ms ran out).
std::string kit_until(int port, const std::string& want, int ms) {
    std::string got;
    int64_t end = pc_ms() + ms;
    while (got.find(want) == std::string::npos && pc_ms() < end) {
        int c = com_getc(port);
        if (c >= 0)
            got.push_back(static_cast<char>(c));
        else
            pc_wait(20);
    }
    return got;
}

void kit_say(int port, const std::string& line) {
    ASSERT_EQ(com_puts(port, line.c_str(), 13), static_cast<int>(line.size()) + 1);
}

class Station : public ::testing::Test {
   protected:
    TmpDir dir;
    std::string link = dir.at("com1");
    pid_t pid = -1;
    XmTiming saved = xm_timing;

    void SetUp() override {
        NEED_TOOL("/usr/bin/python3", "python3");
        g_status.clear();
    }
    void TearDown() override {
        if (pid > 0) wait_child(pid, 3000);
        com_close(0);
        com_wire(0, nullptr);
        xm_timing = saved;
    }
    void start(const std::vector<std::string>& args, bool once = true) {
        std::vector<std::string> argv = {
            "/usr/bin/python3", kStation, "--greet-delay", "0", "--dir", dir.path};
        if (once) argv.push_back("--once");
        argv.insert(argv.end(), args.begin(), args.end());
        pid = spawn_on(argv, "/dev/null", dir.path, dir.at("station.log"));
        ASSERT_GT(pid, 0);
    }
    void open_kit(const std::string& device, int rx = 1024) {
        com_wire(0, device.c_str());
        ASSERT_EQ(com_open(0, 3, rx, 1024), kComOk) << com_errtext(0);
        ASSERT_EQ(com_setup(0, 9600, 0, 1, 8), kComOk);
        ASSERT_EQ(com_arm(0, 3), kComOk);
    }
    std::string log() { return slurp(dir.at("station.log")); }
};

TEST_F(Station, GreetsEchoesAndAnswers) {
    open_kit("pty:" + link);
    start({"--device", link});
    EXPECT_NE(
        kit_until(0, "Type help for the commands.\r\n\r\n", 5000).find("TALVORN TEST STATION\r\n"),
        std::string::npos)
        << log();
    kit_say(0, "hello there");
    EXPECT_NE(kit_until(0, "\r\n", 2000).find("ECHO: hello there\r\n"), std::string::npos);
    kit_say(0, "help");
    std::string help = kit_until(0, "Any other line is echoed back.\r\n", 2000);
    EXPECT_NE(help.find("  flood N "), std::string::npos) << help;
    kit_say(0, "time");
    EXPECT_EQ(kit_until(0, "\r\n", 2000).rfind("TIME 20", 0), 0u);
    kit_say(0, "sx ../../etc/passwd");
    EXPECT_NE(kit_until(0, "\r\n", 2000).find("ERROR: sx takes one plain file name"),
              std::string::npos);
    kit_say(0, "flood 0");
    EXPECT_NE(kit_until(0, "\r\n", 2000).find("ERROR: flood takes a count"), std::string::npos);
    kit_say(0, "bye");
    EXPECT_NE(kit_until(0, "GOODBYE\r\n", 2000).find("GOODBYE"), std::string::npos);
    EXPECT_EQ(wait_child(pid, 3000), 0) << log();
    pid = -1;
}

TEST_F(Station, FloodIsHeldBackByXonXoff) {
    // A small ring read in bursts: the kit's XOFF holds the station back.
    open_kit("pty:" + link, 128);
    ASSERT_EQ(com_xonxoff(0, 30, 70, 17, 19), kComOk);
    start({"--device", link});
    kit_until(0, "commands.\r\n\r\n", 5000);
    kit_say(0, "flood 400");
    // Nothing is read until the station says it is held: a reader that keeps
    // up with it on a busy machine would never need to hold it.
    EXPECT_TRUE(within(10000, [&] { return log().find("held by XOFF") != std::string::npos; }))
        << log();
    std::string got;
    int64_t end = pc_ms() + 20000;
    while (got.find("FLOOD END 400\r\n") == std::string::npos && pc_ms() < end) {
        for (int n = 0, c; n < 200 && (c = com_getc(0)) >= 0; ++n)
            got.push_back(static_cast<char>(c));
        pc_wait(10);
    }
    std::string want;
    char line[80];
    for (int i = 1; i <= 400; ++i) {
        snprintf(line, sizeof line, "FLOOD %05d THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\r\n",
                 i);
        want += line;
    }
    want += "FLOOD END 400\r\n";
    EXPECT_TRUE(got == want) << got.size() << " bytes, " << want.size() << " wanted";
    kit_say(0, "bye");
    kit_until(0, "GOODBYE\r\n", 2000);
    EXPECT_NE(log().find("held by XOFF"), std::string::npos) << log();
}

TEST_F(Station, FilesBothWaysByXmodem) {
    NEED_TOOL("/usr/bin/sx", "lrzsz");
    // lrzsz flushes the line as it starts and often loses its last ACK on
    // the way out of a pty: ask again and give up waiting sooner than a
    // person at a real line would need.
    xm_timing.crc_ms = 500;
    xm_timing.ack_ms = 1500;
    xm_timing.eot_ms = 2000;
    open_kit("pty:" + link);
    std::string data = test_bytes(3000, 21);
    spit(dir.at("report.txt"), data);
    start({"--device", link});
    kit_until(0, "commands.\r\n\r\n", 5000);
    kit_say(0, "sx report.txt");
    EXPECT_NE(
        kit_until(0, "receive now\r\n", 3000).find("SX report.txt: start your XMODEM receive now"),
        std::string::npos);
    std::string got = dir.at("got.txt");
    EXPECT_EQ(xm_recv(0, got.c_str(), collect, 27), kXmOk) << log();
    EXPECT_NE(kit_until(0, "SX report.txt DONE\r\n", 3000).find("DONE"), std::string::npos)
        << log();
    std::string in = slurp(got);
    ASSERT_EQ(in.size(), 3072u);
    EXPECT_TRUE(in.compare(0, data.size(), data) == 0);

    kit_say(0, "rx back.txt");
    kit_until(0, "send now\r\n", 3000);
    EXPECT_EQ(xm_send(0, dir.at("report.txt").c_str(), 0, collect, 27), kXmOk) << log();
    EXPECT_NE(kit_until(0, "RX back.txt DONE\r\n", 5000).find("DONE"), std::string::npos) << log();
    std::string back = slurp(dir.at("back.txt"));
    ASSERT_EQ(back.size(), 3072u);
    EXPECT_TRUE(back.compare(0, data.size(), data) == 0);
    EXPECT_EQ(back.substr(data.size()), std::string(72, '\0'));
    kit_say(0, "bye");
    kit_until(0, "GOODBYE\r\n", 2000);
}

// As the demo runs it: a bye ends the session, not the station, and the
// next session on the same line starts as the first did.
TEST_F(Station, ByeGreetsTheNextSessionOnTheSameLine) {
    open_kit("pty:" + link);
    start({"--device", link}, false);
    ASSERT_NE(kit_until(0, "commands.\r\n\r\n", 5000).find("TALVORN TEST STATION"),
              std::string::npos)
        << log();
    for (int round = 0; round < 2; ++round) {
        kit_say(0, "bye");
        std::string next = kit_until(0, "commands.\r\n\r\n", 5000);
        size_t bye = next.find("GOODBYE\r\n");
        ASSERT_NE(bye, std::string::npos) << next << log();
        EXPECT_NE(next.find("TALVORN TEST STATION\r\n", bye), std::string::npos)
            << "no new session after bye: " << next << log();
        kit_say(0, "still there " + std::to_string(round));
        EXPECT_NE(kit_until(0, "\r\n", 2000).find("ECHO: still there " + std::to_string(round)),
                  std::string::npos)
            << log();
    }
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the station ended: " << log();
    kill(pid, SIGTERM);
}

TEST_F(Station, ServesALinkOfItsOwn) {
    std::string tty = dir.at("tty");
    start({"--link", tty});
    int64_t end = pc_ms() + 5000;
    struct stat st;
    while (lstat(tty.c_str(), &st) != 0 && pc_ms() < end) pc_wait(20);
    open_kit(tty);
    EXPECT_NE(kit_until(0, "commands.\r\n", 5000).find("TALVORN TEST STATION"), std::string::npos)
        << log();
    kit_say(0, "bye");
    kit_until(0, "GOODBYE\r\n", 2000);
    EXPECT_EQ(wait_child(pid, 3000), 0) << log();
    pid = -1;
    EXPECT_NE(lstat(tty.c_str(), &st), 0) << "the station removes its link";
}

}  // namespace
