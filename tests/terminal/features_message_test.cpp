// Sending a ready message against a station on the line: it becomes a sent
// one only when the line took every byte of it and the device stayed there.
// A station that holds the line (XOFF), ESC and Ctrl-Break meanwhile, a
// line that never takes the rest, a device pulled out halfway.
#include <sys/stat.h>

#include <filesystem>

#include "macro_fixture.h"
#include "peer.h"

namespace {

using namespace macro_test;

constexpr char kXoff = 0x13;
constexpr char kXon = 0x11;

class SendTest : public MacroTest {
   protected:
    void SetUp() override {
        MacroTest::SetUp();
        std::snprintf(cfg.msg_dir, sizeof cfg.msg_dir, "%s/", dir_.c_str());
        // Message sends show their error windows.
        cfg.mac_err = 0;
        self_ = this;
        md_idle = [] { self_->pass(); };
    }
    void TearDown() override {
        md_idle = nullptr;
        tx_stall_secs = 30;
        kbd_clear();
        MacroTest::TearDown();
    }

   public:
    // The line again, with software flow and a transmit buffer of tx bytes.
    void reopen(int tx) {
        line_.shut();
        cfg.xflow = 1;
        cfg.tx_bufsz = static_cast<int16_t>(tx);
        line_.open_at(dir_ + "/com1");
    }
    // The line again on a device that the test can pull out (a symbolic
    // link to a pseudo-terminal the test holds, as a USB adapter's node).
    void reopen_pullable(int tx) {
        line_.shut();
        cfg.xflow = 1;
        cfg.tx_bufsz = static_cast<int16_t>(tx);
        pair_ = std::make_unique<PtyPair>();
        node_ = dir_ + "/ttyUSB0";
        std::filesystem::remove(node_);
        ASSERT_EQ(symlink(pair_->slave.c_str(), node_.c_str()), 0);
        ASSERT_EQ(com_wire(0, node_.c_str()), 0);
        ASSERT_EQ(port_ctl(kPortOpen), 0) << com_errtext(0);
        pair_->release_slave();
        // The line's peer side is the test's from now on.
        line_.fd = pair_->master;
        pair_->master = -1;
    }
    // The device goes: its node, then the device; back once the kit knows.
    void pull() {
        ASSERT_EQ(unlink(node_.c_str()), 0);
        close(line_.fd);
        line_.fd = -1;
        ASSERT_TRUE(within(3000, [] { return com_write(0, "", 0) == kComLost; }));
    }
    // The station holds the line: the marker after XOFF shows the kit has
    // taken the XOFF.
    void hold() {
        int before = com_status(0, kStRxCount);
        write_fd(line_.fd, std::string(1, kXoff) + "m");
        ASSERT_TRUE(within(5000, [before] { return com_status(0, kStRxCount) > before; }));
    }
    void release() { write_fd(line_.fd, std::string(1, kXon)); }
    // The station sends bytes (the kit holds them on return).
    void say(const std::string& bytes) { line_in(bytes); }
    bool plugged() const { return line_.fd >= 0; }

    // Everything the station has heard so far.
    std::string heard() {
        if (line_.fd >= 0) heard_ += line_.read_quiet(20);
        return heard_;
    }

    // Sends message 5 through the menu: "1", the number, Enter; "6" leaves
    // the menu afterwards.
    void send() {
        type("15");
        press({K_CR});
        type("6");
        message();
    }
    bool ready() const { return std::filesystem::exists(dir_ + "/MSG5.RDY"); }
    bool sent() const { return std::filesystem::exists(dir_ + "/MSG5.SNT"); }

    // One pass of a wait with nothing to do: an error window is noted and
    // closed (its wait threw the menu's "6" away, so it comes again);
    // otherwise the case's step runs, or the pass sleeps as the wait would.
    void pass() {
        if (scr_text(2, 37, 12) == "ERROR WINDOW") {
            windows_.push_back(trimmed(scr_text(3, 37, 36)));
            press({K_ESC, '6'});
            return;
        }
        if (step_ && step_(this)) return;
        pc_wait(10);
    }
    static bool ring_full() { return com_status(0, kStTxFull) == 1; }

   protected:
    // The case's step: true when it did something.
    std::function<bool(SendTest*)> step_;
    std::vector<std::string> windows_;
    std::string heard_;
    std::unique_ptr<PtyPair> pair_;
    std::string node_;
    static inline SendTest* self_ = nullptr;
};

std::string long_text(char c) {
    return std::string(60, c);
}

// A step that, once the transmit buffer is full, presses keys (and no
// others wait).
std::function<bool(SendTest*)> keys_when_full(std::vector<int> keys) {
    return [keys](SendTest*) {
        if (!SendTest::ring_full()) return false;
        kbd_clear();
        for (int k : keys) press({k});
        return true;
    };
}

struct SendCase {
    const char* name;
    std::string file;                     // MSG5.RDY
    int tx_bufsz;                         // 0: 4096 as the fixture opens it
    bool pullable;                        // a device the test can pull out
    bool held;                            // the station holds the line first
    std::function<bool(SendTest*)> step;  // at each idle pass of a wait
    bool becomes_sent;                    // MSG5.SNT, else MSG5.RDY kept
    std::string heard;                    // what the station got, when checked
    std::vector<std::string> windows;     // error windows shown (their first row)
    bool break_stays = false;             // a Ctrl-Break left for the main loop
};

const std::string kTwoLines = "LINE ONE|\r\n" + long_text('b') + "|\r\n";

const SendCase kSends[] = {
    {"whole",
     kTwoLines,
     0,
     false,
     false,
     nullptr,
     true,
     "LINE ONE\r" + long_text('b') + "\r\x1a\r",
     {}},
    {"held, then released: the player waits for room and nothing is lost",
     kTwoLines,
     16,
     false,
     true,
     [](SendTest* t) {
         if (!SendTest::ring_full()) return false;
         t->release();
         return true;
     },
     true,
     "LINE ONE\r" + long_text('b') + "\r\x1a\r",
     {}},
    {"ESC while the line holds the text",
     kTwoLines,
     16,
     false,
     true,
     keys_when_full({K_ESC, '6'}),
     false,
     "",
     {}},
    {"Ctrl-Break (a signal) while the line holds the text",
     kTwoLines,
     16,
     false,
     true,
     keys_when_full({K_BREAK}),
     false,
     "",
     {},
     true},
    {"the line never takes the rest",
     kTwoLines,
     16,
     false,
     true,
     nullptr,
     false,
     "",
     {"Error # -9"}},
    {"the device goes after the first line went out",
     kTwoLines,
     16,
     true,
     true,
     [](SendTest* t) {
         if (!t->plugged() || !SendTest::ring_full()) return false;
         t->release();
         EXPECT_TRUE(within(5000, [t] { return t->heard().size() >= 9; }));
         t->pull();
         return true;
     },
     false,
     "LINE ONE\r",
     {"Error # -12"}},
    {"the device goes while the transmit buffer still holds the text",
     kTwoLines,
     0,
     true,
     true,
     [](SendTest* t) {
         if (!t->plugged()) return false;
         t->pull();
         return true;
     },
     false,
     "",
     {"Error # -12"}},
};

TEST_F(SendTest, AMessageIsSentOnlyWhenTheLineTookAllOfIt) {
    for (const SendCase& c : kSends) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ + "/MSG5.SNT");
        spit(dir_ + "/MSG5.RDY", c.file);
        if (c.pullable)
            reopen_pullable(c.tx_bufsz ? c.tx_bufsz : 4096);
        else
            reopen(c.tx_bufsz ? c.tx_bufsz : 4096);
        if (c.held) hold();
        tx_stall_secs = 1;
        heard_.clear();
        windows_.clear();
        step_ = c.step;
        send();
        EXPECT_EQ(sent(), c.becomes_sent);
        EXPECT_EQ(ready(), !c.becomes_sent);
        // What a send cut short got out before it stopped is its start.
        std::string got = heard();
        EXPECT_EQ(c.becomes_sent ? got : got.substr(0, c.heard.size()), c.heard);
        if (c.becomes_sent) {
            EXPECT_EQ(slurp(dir_ + "/MSG5.SNT"), c.file) << "sending changes nothing in it";
        }
        std::vector<std::string> shown;
        for (const std::string& w : windows_) shown.push_back(w.substr(0, w.find("  ")));
        EXPECT_EQ(shown, c.windows);
        EXPECT_EQ(kbd_count(), c.break_stays ? 1 : 0);
        if (c.break_stays) {
            EXPECT_EQ(ki_chk(), K_BREAK);
        }
        kbd_clear();
    }
}

// A Ctrl-Break already waiting when the send begins (a signal that came
// while the number was typed) sends nothing, and the message stays ready.
TEST_F(SendTest, ACtrlBreakBeforeTheFirstLineSendsNothing) {
    spit(dir_ + "/MSG5.RDY", kTwoLines);
    type("15");
    press({K_CR, K_BREAK});
    message();
    EXPECT_TRUE(ready());
    EXPECT_FALSE(sent());
    EXPECT_EQ(heard(), "");
    EXPECT_EQ(ki_chk(), K_BREAK) << "it stays for the main loop";
}

}  // namespace
