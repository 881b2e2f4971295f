// The main loop on a pseudo-terminal line: the key map on three levels, the
// line keys, received bytes, the display timer, the printer copy of the
// receive window, and the ways the loop ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "control_fixture.h"
#include "platform/comm/comm.h"
#include "services/services.h"

namespace {

using namespace control_test;

// Adds a pseudo-terminal line to the headless terminal. The program works on one end through
// cfg.port, and the test plays the far side through peer_. The tests call the loop's branches
// singly, proc_key, proc_rx, proc_idle and idle_check, or run process() as a whole with a
// Ctrl-Break queued to end it.
class LoopTest : public Terminal {
   protected:
    // The base SetUp comes first because it fills cfg, and the line is opened last, when cfg holds
    // its port and speed.
    void SetUp() override {
        Terminal::SetUp();
        link_ = scratch_path("line");
        cfg.port = 0;
        cfg.baud = 9600;
        cfg.data_bits = 8;
        cfg.stop_bits = 1;
        cfg.rx_bufsz = 1024;
        cfg.tx_bufsz = 1024;
        cfg.xflow = 1;
        line_.open_at(link_);
    }
    // Undone in the reverse order of SetUp. split_on is a global that some tests leave at 1, so it
    // is cleared for the next one.
    void TearDown() override {
        line_.shut();
        split_on = 0;
        Terminal::TearDown();
    }
    // What reached the peer within ms milliseconds (stops early at want bytes).
    std::string line_out(size_t want, int ms = 2000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p = {peer_, POLLIN, 0};
            // Polling for 20 ms at a time keeps the deadline in view when the line is silent.
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[256];
            ssize_t n = read(peer_, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    void line_in(const std::string& s) {
        // A short write would leave the test waiting for bytes that were not sent, so it fails
        // here instead.
        ASSERT_EQ(write(peer_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // Runs receive passes until n bytes were handled or two seconds passed.
    int receive(int n) {
        int done = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (done < n && std::chrono::steady_clock::now() < end) {
            // proc_rx returns the number of bytes it handled; with none it waits 10 ms so that the
            // loop does not spin.
            int k = proc_rx(&tx_wn, &rx_wn);
            if (k > 0)
                done += k;
            else
                pc_wait(10);
        }
        return done;
    }
    // Runs the key branch until no key waits; returns 1 when the loop would end.
    int keys() {
        while (ki_chk() != 0)
            if (proc_key(&tx_wn, &rx_wn)) return 1;
        return 0;
    }
    std::string link_;
    PeerLine line_;
    // A reference to the descriptor inside line_, so it shows the value that open_at sets later.
    // line_ has to be declared before it, as members are initialised in that order.
    int& peer_ = line_.fd;
};

TEST_F(LoopTest, TypedLineReachesTheLineAndIsEchoed) {
    type("AB\r");
    EXPECT_EQ(keys(), 0);
    EXPECT_EQ(line_out(3), "AB\r");
    EXPECT_EQ(scr_text(1, 1, 3), "AB ");
}

TEST_F(LoopTest, ReceivedTextIsShownInTheReceiveWindow) {
    line_in("hello\r\nworld");
    // Five letters, carriage return, line feed and five letters make the 12 bytes.
    EXPECT_EQ(receive(12), 12);
    EXPECT_EQ(scr_text(1, 1, 6), "hello ");
    EXPECT_EQ(scr_text(2, 1, 6), "world ");
}

TEST_F(LoopTest, LevelOneCharacterKeysSendTheirCodes) {
    cfg.f2_code = 13;
    cfg.f3_code = 3;
    cfg.f5_code = 27;
    press({K_F2, K_F3, K_F5});
    keys();
    EXPECT_EQ(line_out(3), "\r\x03\x1b");
}

TEST_F(LoopTest, RefusedCharacterKeyShowsTransmitError) {
    // 300 does not fit in a byte, so sending is refused with error -7 and the transmit error
    // window opens.
    cfg.f2_code = 300;
    std::string row;
    ModalScript script({[&] {
        row = scr_text(3, 37, 12);
        press({K_ESC});
    }});
    press({K_F2});
    keys();
    EXPECT_EQ(row, "Error # -7  ");
    // With mac_err set the same error stays silent. The script's count remains 1, which shows that
    // no second window waited.
    cfg.mac_err = 1;
    press({K_F2});
    keys();
    EXPECT_EQ(script.passes(), 1);
}

TEST_F(LoopTest, MacroKeysLookUpTheirSlotsOnEveryLevel) {
    std::strcpy(cfg.shift_mac[4], "shift five");
    std::strcpy(cfg.ctrl_mac[0], "ctrl one");
    std::strcpy(cfg.alt_mac[9], "alt ten");
    const struct {
        int key;
        // Extended keys are negated scan codes: 88 is 58h, Shift-F5, 94 is 5Eh, Ctrl-F1, and 113
        // is 71h, Alt-F10. The slots count from 0, so these are numbers 4, 0 and 9.
        const char* text;
    } cases[] = {{-88, "shift five"}, {-94, "ctrl one"}, {-113, "alt ten"}};
    for (int lev = 1; lev <= 3; ++lev) {
        for (auto c : cases) {
            // Emptied first, because the text of the round before would otherwise pass for this
            // one.
            std::memset(mac_buf, 0, sizeof mac_buf);
            press({c.key});
            keys();
            EXPECT_STREQ(mac_buf, c.text) << "level " << lev << " key " << c.key;
        }
        next_level();
    }
    // Each key sends its macro's text and nothing of its own.
    std::string texts = "shift fivectrl onealt ten";
    // Asking for one byte more than the expected 75 keeps line_out reading for the full 500 ms, so
    // anything sent in excess would be caught.
    EXPECT_EQ(line_out(3 * texts.size() + 1, 500), texts + texts + texts);
}

TEST_F(LoopTest, LevelThreeFunctionKeysPlayTheirMacros) {
    for (int i = 0; i < 9; ++i)
        std::snprintf(cfg.lev3_mac[i], sizeof cfg.lev3_mac[i], "lev3 %d", i);
    // Two presses go from level 1 to 3; a third, at the end, comes round to 1 again.
    press({K_F10, K_F10});
    keys();
    ASSERT_EQ(level, 3);
    for (int i = 0; i < 9; ++i) {
        std::memset(mac_buf, 0, sizeof mac_buf);
        // The codes fall as the scan codes rise, so K_F1 - i walks from F1 to F9. F10 is left out
        // because it changes the level.
        press({K_F1 - i});
        keys();
        EXPECT_EQ(std::string(mac_buf), "lev3 " + std::to_string(i));
        EXPECT_EQ(level, 3);
    }
    press({K_F10});
    keys();
    EXPECT_EQ(level, 1);
}

// There is no script to answer a question here, so one would hold the test up instead of clearing
// the lines.
TEST_F(LoopTest, LevelTwoClearsTheRecallBufferWithoutQuestion) {
    recall_lines(4);
    press({K_F10, K_F7});
    keys();
    EXPECT_EQ(rc_mf->count, 0);
    EXPECT_EQ(level, 2);
}

TEST_F(LoopTest, FunctionKeySplitsAndJoins) {
    press({K_F6});
    keys();
    EXPECT_EQ(split_on, 1);
    press({K_F6});
    keys();
    EXPECT_EQ(split_on, 0);
}

TEST_F(LoopTest, OneLineMacroIsTypedAndPlayedBack) {
    // -19 is Alt-R, scan 13h, which starts the entry of the line; the keys up to the return go
    // into line_macro. -25 is Alt-P, scan 19h, which plays it.
    press({-19});
    type("ATZ");
    press({K_CR});
    keys();
    EXPECT_STREQ(line_macro, "ATZ");
    std::memset(mac_buf, 0, sizeof mac_buf);
    press({-25});
    keys();
    EXPECT_STREQ(mac_buf, "ATZ");
}

TEST_F(LoopTest, AltPBeforeAnyAltRPlaysAnEmptyMacro) {
    // The old text shows that Alt-P really replaces the contents with the empty macro instead of
    // doing nothing.
    std::strcpy(mac_buf, "old");
    press({-25});
    keys();
    EXPECT_STREQ(mac_buf, "");
}

TEST_F(LoopTest, OtherExtendedKeysGoToTheTransmitPath) {
    cfg.split_mode = 3;
    press({K_F6});
    type("abc");
    press({K_LEFT, K_LEFT});
    keys();
    EXPECT_EQ(scr_text(13, 1, 3), "abc");
    // Three characters put the cursor in column 3 and the two left arrows take it back to 1.
    EXPECT_EQ(tx_wn.ccol, 1);
    // The typed text stays in the transmit window; without a return nothing may reach the line.
    EXPECT_EQ(line_out(1, 100), "");
}

TEST_F(LoopTest, CtrlBreakEndsTheLoopAndStaysInTheBuffer) {
    type("x");
    press({K_BREAK});
    // The 'x' in front is still handled and sent. process() then returns and leaves the Ctrl-Break
    // for its caller to find.
    process(&tx_wn, &rx_wn);
    EXPECT_EQ(ki_chk(), K_BREAK);
    EXPECT_EQ(line_out(1), "x");
}

TEST_F(LoopTest, ExitQuestionStaysOnNoAndLeavesOnYes) {
    // One step answers each question. -45 is Alt-X, scan 2Dh; after the 'n' the key branch carries
    // on, and after the 'y' it reports that the loop should end.
    ModalScript script({[] { press({' ', K_ESC, 'n'}); }, [] { press({'y'}); }});
    press({-45});
    EXPECT_EQ(keys(), 0);
    press({-45});
    EXPECT_EQ(keys(), 1);
    EXPECT_EQ(script.passes(), 2);
}

TEST_F(LoopTest, ProcessStartsSplitWhenAsked) {
    cfg.split_start = 1;
    // Queued beforehand, the Ctrl-Break ends the loop right after its start, so only what
    // process() does on entry is seen.
    press({K_BREAK});
    process(&tx_wn, &rx_wn);
    EXPECT_EQ(split_on, 1);
}

TEST_F(LoopTest, ProcessEmptiesTheLineBuffers) {
    std::strcpy(line_macro, "left over");
    std::strcpy(rc_line, "left over");
    // Matches the nine characters of "left over", so the buffer looks properly in use before
    // process() empties it.
    rc_cnt = 9;
    press({K_BREAK});
    process(&tx_wn, &rx_wn);
    EXPECT_STREQ(line_macro, "");
    EXPECT_EQ(rc_cnt, 0);
}

TEST_F(LoopTest, BreakKeySendsABreakOnTheLine) {
    auto t0 = std::chrono::steady_clock::now();
    // -48 is Alt-B, scan 30h. The key branch returns only when the break is over, so its running
    // time measures the break.
    press({-48});
    keys();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Six ticks of about 55 ms.
    EXPECT_GT(ms, 250);
    // Six ticks make about 330 ms; the bounds leave room for the phase of the clock and a slow
    // machine.
    EXPECT_LT(ms, 1000);
}

struct TimerCase {
    int timer_min;
    int key_minute;
    int blank;  // expected blanking minute
};

TEST_F(LoopTest, DisplayTimerBlanksAtItsMinute) {
    // The expected minute is the key's minute plus the timer, less 60 once if the sum goes past
    // the hour: 58 + 5 = 63 gives 3, 10 + 70 = 80 gives 20, and 50 + 70 = 120 gives 60, which lies
    // outside the minutes 0 to 59.
    const TimerCase cases[] = {{5, 58, 3}, {70, 10, 20}, {70, 50, 60}, {10, 20, 30}};
    cfg.timer_on = 1;
    for (const TimerCase& c : cases) {
        cfg.timer_min = static_cast<int16_t>(c.timer_min);
        // The clock is set before the key is handled, since the key computes the blanking minute
        // from it.
        pc_set_local_time({2026, 3, 4, 10, c.key_minute, 0, 0});
        press({K_CHOME});
        keys();
        EXPECT_EQ(blank_min, c.blank) << "timer " << c.timer_min << " at " << c.key_minute;
    }
}

TEST_F(LoopTest, BlankedScreenWakesOnAByteWithoutRestartingTheTimer) {
    cfg.timer_on = 1;
    cfg.timer_min = 5;
    pc_set_local_time({2026, 3, 4, 10, 58, 0, 0});
    press({K_CHOME});
    keys();
    // Still 10:58, so the first look must leave the screen on; the second, at 11:03, meets the
    // blanking minute 58 + 5 - 60 = 3.
    idle_check();
    ASSERT_EQ(scr_shown, 1);
    pc_set_local_time({2026, 3, 4, 11, 3, 0, 0});
    idle_check();
    ASSERT_EQ(scr_shown, 0);
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(scr_text(r), std::string(kCols, ' ')) << "row " << r;
    EXPECT_FALSE(pc_cursor_visible());
    line_in("z");
    EXPECT_EQ(receive(1), 1);
    EXPECT_EQ(scr_shown, 1);
    // The byte brings the screen back, but only keys move the blanking minute, so it is still 3.
    EXPECT_EQ(blank_min, 3);
    EXPECT_EQ(scr_text(0, 2, 21), " Receive Window One  ");
    EXPECT_EQ(scr_text(24, 0, 6), " Help ");
    EXPECT_EQ(scr_text(1, 1, 1), "z");
    EXPECT_TRUE(pc_cursor_visible());
}

TEST_F(LoopTest, KeyWakesABlankedScreenAtLevelOne) {
    cfg.timer_on = 1;
    press({K_F10});
    keys();
    // Blanks the screen directly, without waiting for the minute. The key that wakes it also
    // resets the level from 2 to 1 and sets the timer to 30 + 10 = 40.
    scr_sleep();
    pc_set_local_time({2026, 3, 4, 9, 30, 0, 0});
    cfg.timer_min = 10;
    press({K_CHOME});
    keys();
    EXPECT_EQ(scr_shown, 1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(blank_min, 40);
}

// Keys go first: a key waiting when the blanking minute comes is taken
// before the timer is looked at, so it restarts the timer instead of being
// met by a blank screen; a key on a blank screen wakes it for good.
TEST_F(LoopTest, KeyWaitingAtTheBlankingMinuteGoesFirst) {
    cfg.timer_on = 1;
    cfg.timer_min = 1;
    pc_set_local_time({2026, 3, 4, 10, 30, 0, 0});
    press({K_CHOME});
    keys();
    ASSERT_EQ(blank_min, 31);
    pc_set_local_time({2026, 3, 4, 10, 31, 0, 0});
    type("k");
    // It is the blanking minute 31, but the queued 'k' makes the idle pass leave the screen alone.
    // Handling the key then moves the minute to 32, so the idle_check further down finds nothing
    // due.
    proc_idle();
    EXPECT_EQ(scr_shown, 1) << "blanked with a key waiting";
    EXPECT_EQ(keys(), 0);
    EXPECT_EQ(line_out(1), "k");
    EXPECT_EQ(blank_min, 32);
    idle_check();
    EXPECT_EQ(scr_shown, 1);
    pc_set_local_time({2026, 3, 4, 10, 32, 0, 0});
    idle_check();
    ASSERT_EQ(scr_shown, 0);
    type("w");
    EXPECT_EQ(keys(), 0);
    idle_check();
    EXPECT_EQ(scr_shown, 1) << "the key woke the screen";
    // The key that wakes the screen is not swallowed; it still goes out on the line.
    EXPECT_EQ(line_out(1), "w");
    EXPECT_EQ(scr_text(24, 0, 6), " Help ");
}

TEST_F(LoopTest, TimerOffNeverBlanks) {
    cfg.timer_on = 0;
    // The blanking minute equals the clock's minute, so timer_on is the only thing that can keep
    // the screen lit.
    blank_min = 7;
    pc_set_local_time({2026, 3, 4, 9, 7, 0, 0});
    idle_check();
    EXPECT_EQ(scr_shown, 1);
}

// With nothing due, the idle pass sleeps until something happens: here a
// byte from the line, sent 300 ms later.
TEST_F(LoopTest, IdlePassSleepsUntilSomethingHappens) {
    cfg.timer_on = 0;
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(write(peer_, "x", 1), 1);
    });
    auto t0 = std::chrono::steady_clock::now();
    proc_idle();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    later.join();
    // The bound is a little under the 300 ms of the sender, so a sleep cut short by anything but
    // the byte fails.
    EXPECT_GE(ms, 250) << "woke before anything happened";
    EXPECT_EQ(receive(1), 1) << "woke for the byte";
}

// The sleep's deadline is the beginning of the blanking minute, and there is
// none while the timer is off or the screen is already blank.
TEST_F(LoopTest, IdleDeadlineIsTheBlankingMinute) {
    struct Case {
        int16_t timer_on, shown, blank, minute, second;
        int want_s;  // -1 no deadline
    } cases[] = {
        {1, 1, 31, 30, 50, 10}, {1, 1, 31, 30, 0, 60},  {1, 1, 5, 58, 30, 390},
        {0, 1, 31, 30, 50, -1}, {1, 0, 31, 30, 50, -1}, {1, 1, 69, 30, 50, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "blank " << c.blank << " at " << c.minute << ":" << c.second);
        cfg.timer_on = c.timer_on;
        scr_shown = c.shown;
        blank_min = c.blank;
        pc_set_local_time({2026, 3, 4, 10, c.minute, c.second, 0});
        int ms = blank_wait_ms();
        if (c.want_s < 0) {
            EXPECT_EQ(ms, -1);
        } else {
            // The clock runs on while the test looks.
            EXPECT_LE(ms, c.want_s * 1000 + 40);
            // The clock was running since it was set, so up to half a second may already be gone.
            EXPECT_GE(ms, c.want_s * 1000 - 500);
        }
    }
    scr_shown = 1;
}

TEST_F(LoopTest, IdlePassDoesNotSleepWhileBytesWait) {
    line_in("q");
    // Bytes take a moment to cross the pseudo-terminal. This waits up to a second for the port's
    // status to change, so that proc_idle starts with the byte already there.
    for (int i = 0; i < 100 && com_status(0, 2) == 1; ++i) pc_wait(10);
    auto t0 = std::chrono::steady_clock::now();
    proc_idle();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 20);
}

TEST_F(LoopTest, ReceiveWindowToThePrinter) {
    std::string prn = wiring_get("TALVORN_PRN");
    // The printer file may already hold output, so its length is noted first and only what is
    // added after it is compared. A file that does not exist yet counts as 0.
    size_t before = 0;
    {
        std::ifstream f(prn, std::ios::binary | std::ios::ate);
        if (f) before = static_cast<size_t>(f.tellg());
    }
    line_in("first row\r\nsecond");
    // Nine letters, the two line end bytes and six letters make 17.
    receive(17);
    int crow = rx_wn.crow, ccol = rx_wn.ccol;
    press({K_F10, K_F4});
    keys();
    // Printing must leave the window's cursor where the received text put it.
    EXPECT_EQ(rx_wn.crow, crow);
    EXPECT_EQ(rx_wn.ccol, ccol);
    std::ifstream f(prn, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(got.size(), before);
    got = got.substr(before);
    // All 21 rows of the window are printed, each with its 78 columns and a line end, 80 bytes a
    // row and 1680 in all. Row n starts at byte 80 * n, so the last, empty one begins at 1600.
    ASSERT_EQ(got.size(), 21u * 80u);
    EXPECT_EQ(got.substr(0, 80), "first row" + std::string(69, ' ') + "\r\n");
    EXPECT_EQ(got.substr(80, 8), "second  ");
    EXPECT_EQ(got.substr(20 * 80), std::string(78, ' ') + "\r\n");
}

}  // namespace
