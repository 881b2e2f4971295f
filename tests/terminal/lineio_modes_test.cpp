// The display modes on the receive path: the ANSI machine drawing the
// receive window while the line side (rx_line, alerts, recall buffer) sees
// the plain text, UTF-8 decoded to code page glyphs, and the disk log
// keeping the bytes as received.
#include "control/control.h"
#include "lineio/decode.h"
#include "lineio_fixture.h"

namespace lineio_test {
namespace {

class LineModes : public LineTest {
   protected:
    void TearDown() override {
        disp_set(0);
        LineTest::TearDown();
    }
    // displ_run over all of s, as the receive step hands on a run: at a
    // stop the byte goes through displ_rx and the run goes on after it.
    // Returns the stops.
    std::vector<int> run(const std::string& s) {
        std::vector<int> stops;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
        int n = static_cast<int>(s.size());
        for (int at = 0; at < n;) {
            int k = displ_run(p + at, n - at, &tx, &rx);
            at += k;
            if (at == n) break;
            stops.push_back(at);
            displ_rx(static_cast<int8_t>(p[at]), &tx, &rx);
            ++at;
        }
        return stops;
    }
    // Display mode mode, the screen joined (split 0) or split in mode split.
    void show_as(int mode, int split) {
        disp_set(mode);
        if (split)
            show_split(split);
        else
            show_joined();
    }
    void alert2(const char* text, const char* reply) {
        cfg.alert2_on = 1;
        strcpy(cfg.alert2_text, text);
        strcpy(cfg.alert2_reply, reply);
        find_mac(0);
    }
};

constexpr uint8_t kRed = 0x04, kGreen = 0x02;  // on the window's black

TEST_F(LineModes, AnsiColoursTheCellsAndTheLineSeesPlainText) {
    disp_set(kDispAnsi);
    log_on();
    const std::string boot = "[ \x1b[32m OK \x1b[0m] Started \x1b[1;31mfail\x1b[m.\r\n";
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way ? "a byte at a time" : "one run");
        if (way)
            rx_feed(boot);
        else
            EXPECT_TRUE(run(boot).empty());
        EXPECT_EQ(in_row(rx, way), "[  OK ] Started fail.");
        EXPECT_EQ(in_at(rx, way, 0), 0x07);
        EXPECT_EQ(in_at(rx, way, 3), kGreen);
        EXPECT_EQ(in_at(rx, way, 16), kRed | 0x08) << "bold red is bright red";
        EXPECT_EQ(in_at(rx, way, 20), 0x07);
        EXPECT_EQ(mf_line(way), "[  OK ] Started fail.") << "the recall buffer has the text";
        EXPECT_EQ(rx_cnt, 0);
    }
    EXPECT_EQ(log_text(), boot + boot) << "the disk log has the bytes as received";
}

TEST_F(LineModes, AnsiAlertsFindTheirTextAcrossSequences) {
    const std::string line = "log\x1b[1min\x1b[0m:\r";
    for (int mode : {0, kDispAnsi}) {
        SCOPED_TRACE(mode);
        line_reset();
        disp_set(mode);
        alert2("login:", "me");
        run(line);
        EXPECT_EQ(mac_buf[0] != '\0', mode == kDispAnsi)
            << "only without the sequences does the text stand whole";
    }
}

TEST_F(LineModes, AnsiRunStopsBeforeTheLineEndOfAnAlert) {
    disp_set(kDispAnsi);
    alert2("LOGIN", "me");
    const std::string s = "say \x1b[31mLOGIN\rnext";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(displ_run(p, static_cast<int>(s.size()), &tx, &rx), 14) << "at the carriage return";
    EXPECT_EQ(std::string(rx_line), "say LOGIN");
    EXPECT_EQ(mac_buf[0], '\0') << "no reply yet";
    displ_rx('\r', &tx, &rx);
    EXPECT_STREQ(mac_buf, "me");
    // A carriage return inside a string is no line end, so no stop.
    line_reset();
    find_mac(0);
    const std::string osc = "LOGIN\x1b]0;title\rstill\x07";
    p = reinterpret_cast<const uint8_t*>(osc.data());
    EXPECT_EQ(displ_run(p, static_cast<int>(osc.size()), &tx, &rx), static_cast<int>(osc.size()));
    EXPECT_EQ(std::string(rx_line), "LOGIN");
}

TEST_F(LineModes, AnsiRecallLineIsTheTextUpToEachReturn) {
    disp_set(kDispAnsi);
    rx_feed("abc\x1b[3Dxy\r");
    EXPECT_EQ(in_row(rx, 0), "xyc") << "the cursor move acts in the window";
    EXPECT_EQ(mf_line(0), "abcxy") << "but not on the recall line";
}

// The window shows every byte as hex rows; the line side and the disk log
// see the bytes as the default display would.
TEST_F(LineModes, HexShowsEveryByteWhileTheLineSideReadsThem) {
    const std::string bytes = "\x1b[31mred\x1b[0m\r\nAB\x80\xff\x07z\r";
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way ? "a byte at a time" : "one run");
        line_reset();
        disp_set(kDispHex);
        cl_wn(&rx);
        mv_cs(0, 0, &rx);
        log_on();
        if (way)
            rx_feed(bytes);
        else
            run(bytes);
        ASSERT_GE(wn_in_cols(&rx), kHexWide);
        EXPECT_EQ(in_row(rx, 0).substr(0, kHexWide),
                  "0000: 1B 5B 33 31 6D 72 65 64 1B 5B 30 6D 0D 0A 41 42  .[31mred.[0m..AB");
        const std::string row = "0010: 80 FF 07 7A 0D";
        EXPECT_EQ(in_row(rx, 1), row + std::string(kHexWide - 16 - row.size(), ' ') + "...z.");
        EXPECT_EQ(mf_line(0), "\x1b[31mred\x1b[0m") << "the recall line has the bytes as text";
        EXPECT_EQ(mf_line(1), "ABz") << "bytes from 80h up are no text, as by default";
        EXPECT_EQ(rx_cnt, 0);
        EXPECT_EQ(log_text(), bytes) << "the disk log has the bytes as received";
    }
    // An alert's line end stops the run there, as in the default display.
    line_reset();
    disp_set(kDispHex);
    alert2("red", "me");
    const std::string s = "\x1b[31mred\rnext";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(displ_run(p, static_cast<int>(s.size()), &tx, &rx), 8) << "at the carriage return";
    EXPECT_EQ(mac_buf[0], '\0') << "no reply yet";
    displ_rx('\r', &tx, &rx);
    EXPECT_STREQ(mac_buf, "me");
}

TEST_F(LineModes, Utf8ShowsCodePageGlyphs) {
    const std::string text = "caf\xC3\xA9 na\xC3\xAFve \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\r\n";
    const std::string glyphs = "caf\x82 na\x8bve \xda\xc4\xbf";
    for (int mode : {kDispUtf8, kDispUtf8 | kDispAnsi}) {
        SCOPED_TRACE(mode);
        line_reset();
        cl_wn(&rx);
        mv_cs(0, 0, &rx);
        disp_set(mode);
        log_on();
        run("\xC3");  // a character cut across two runs
        run("\xA9" + text);
        EXPECT_EQ(in_row(rx, 0), "\x82" + glyphs);
        EXPECT_EQ(log_text(), "\xC3\xA9" + text) << "the disk log has the bytes as received";
    }
    EXPECT_EQ(mf_line(0), "\x82" + glyphs);
}

TEST_F(LineModes, Utf8RunStopsAtTheReceivedByteOfTheLineEnd) {
    disp_set(kDispUtf8);
    alert2("LOGIN", "me");
    // Two bytes make the first character: the space wrapped at column 6
    // is the eighth byte received.
    cfg.wrap_col = 5;
    const std::string s = "\xC3\xA9LOGIN ok\rnext";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(displ_run(p, static_cast<int>(s.size()), &tx, &rx), 7) << "at the wrapped space";
    EXPECT_EQ(mac_buf[0], '\0') << "no reply yet";
    displ_rx(' ', &tx, &rx);
    EXPECT_STREQ(mac_buf, "me");
    EXPECT_EQ(displ_run(p + 8, 7, &tx, &rx), 7) << "the rest of the run";
    EXPECT_EQ(in_row(rx, 0), "\x82LOGIN");
    EXPECT_EQ(in_row(rx, 1), "meok") << "the reply is echoed, then the rest of the line";
    EXPECT_EQ(in_row(rx, 2), "next");
}

TEST_F(LineModes, Utf8KeepsTheDefaultDisplayOfControls) {
    disp_set(kDispUtf8);
    cfg.rx_hilite = 1;
    rx_feed("a\x1b[1mb\r");
    EXPECT_EQ(in_ch(rx, 0, 1), 0x1B) << "an ESC shows as its glyph, as without the mode";
    EXPECT_EQ(in_row(rx, 0), "a\x1b[1mb");
}

// é and ß, which the key parser hands on as code page bytes 82h and E1h.
TEST_F(LineModes, Utf8KeysGoOutAsUtf8) {
    open_line();
    const struct {
        int mode;
        int split;  // 0 joined, else the split mode
        const char* sent;
    } cases[] = {
        {0, 0, "\x82\xe1\r"},
        {kDispUtf8, 0, "\xc3\xa9\xc3\x9f\r"},
        {kDispUtf8, kSplitChar, "\xc3\xa9\xc3\x9f\r"},
        {kDispUtf8, kSplitLine, "\xc3\xa9\xc3\x9f\r"},
        {kDispAnsi, 0, "\x82\xe1\r"},
        {kDispHex, 0, "\x82\xe1\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " split " + std::to_string(c.split));
        show_as(c.mode, c.split);
        type("\x82\xe1\r");
        EXPECT_EQ(peer_read(), c.sent);
        for (std::string key : {"\x82", "\xe1", "\r"}) send_key(key[0] & 0xFF, &tx, &rx);
        EXPECT_EQ(peer_read(), c.sent) << "typed at the keyboard";
    }
}

// Keys through the keyboard buffer as the main loop takes them: é and ß as
// code page bytes, € as kKeyCodePoint with its code point beside it (the
// host puts it there only in the UTF-8 display). What the line gets, what
// the echo shows (the mark for €), and what the disk log keeps.
TEST_F(LineModes, KeysTheCodePageLacksGoOutAsUtf8) {
    open_line();
    const struct {
        int mode;
        int split;  // 0 joined, else the split mode
        const char* sent;
        const char* shown;  // the echo's row, code page bytes
        const char* logged;
    } cases[] = {
        {0, 0, "\x82\xe1\r", "\x82\xe1", "\x82\xe1\r\n"},
        {kDispUtf8, 0, "\xc3\xa9\xc3\x9f\xe2\x82\xac\r", "\x82\xe1\xfe",
         "\xc3\xa9\xc3\x9f\xe2\x82\xac\r\n"},
        {kDispUtf8, kSplitChar, "\xc3\xa9\xc3\x9f\xe2\x82\xac\r", "\x82\xe1\xfe",
         "\xc3\xa9\xc3\x9f\xe2\x82\xac\r"},
        {kDispUtf8, kSplitLine, "\xc3\xa9\xc3\x9f\xe2\x82\xac\r", "\x82\xe1\xfe",
         "\xc3\xa9\xc3\x9f\xe2\x82\xac\r"},
        // The editor's cells hold code page bytes only: € is refused.
        {kDispUtf8, kSplitBuf, "\xc3\xa9\xc3\x9f\r", "\x82\xe1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " split " + std::to_string(c.split));
        show_as(c.mode, c.split);
        WINDOW& echo = c.split ? tx : rx;
        cl_wn(&echo);
        mv_cs(0, 0, &echo);
        log_on();
        kbd_clear();
        ASSERT_TRUE(kbd_push(0x0082));
        ASSERT_TRUE(kbd_push(0x00E1));
        ASSERT_TRUE(kbd_push_cp(0x20AC));
        for (uint16_t w; kbd_pop(&w);) send_key(w & 0xFF, &tx, &rx);
        send_key(c.split == kSplitBuf ? K_ALT_S : K_CR, &tx, &rx);
        EXPECT_EQ(peer_read(), c.sent);
        EXPECT_EQ(in_row(echo, 0), c.shown);
        EXPECT_EQ(log_text(), c.logged);
    }
    show_joined();
}

// The recall buffer's file, a window's copy (RxDisc) and its print.
TEST_F(LineModes, Utf8FilesAreWrittenInUtf8) {
    const std::string text = "caf\xC3\xA9 \xE2\x94\x8C";
    const std::string recall = dir + "/recall.txt", copy = dir + "/copy.txt";
    const std::string prn = wiring_get("TALVORN_PRN");
    for (int mode : {0, kDispUtf8}) {
        SCOPED_TRACE(mode);
        disp_set(mode);
        cl_wn(&rx);
        mv_cs(0, 0, &rx);
        mf_clr(rc_mf);
        ASSERT_EQ(add_line("caf\x82 \xda", rc_mf), 1);
        ASSERT_EQ(mf_wr(recall.c_str(), "w", rc_mf), 0);
        EXPECT_EQ(slurp(recall), (mode ? text : "caf\x82 \xda") + "\r\n");
        if (mode == 0) continue;  // the default display shows no bytes from 80h up
        rx_feed(text + "\r");
        WINDOW area;
        defs_wn(&area, rx.row + 1, rx.col + 1, 1, 6, WN_NOBORDER);
        ASSERT_EQ(copy_wc(&area, copy.c_str()), 0);
        EXPECT_EQ(slurp(copy), text + "\r\n");
        std::remove(prn.c_str());
        rx_print(&rx);
        EXPECT_EQ(slurp(prn).substr(0, text.size() + 1), text + " ");
    }
}

}  // namespace
}  // namespace lineio_test
