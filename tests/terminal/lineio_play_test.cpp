// The macro player on a pseudo-terminal line: what the peer receives byte for
// byte for each escape, what the echo and the disk log get through send_tx,
// the split-screen modes, the pauses, the receive poll and "WAIT"; and the
// time/date stamp.
#include "macro_fixture.h"

namespace {

using namespace macro_test;

using PlayTest = MacroTest;

// text is what the player types, and each other field holds what one destination gets from it. In
// "a^40b^4xc" both three-character pauses vanish from all of them, leaving "abc". In "a^mb^^c" an
// unknown pair is dropped whole, so neither the m nor the second caret is sent.
struct Escape {
    const char* text;
    // A std::string built with its length given, since ^1 puts a zero byte on the line and a plain
    // C string would end there.
    std::string line;  // bytes on the line
    std::string log;   // bytes in the disk log
    const char* echo;  // receive window, row 0
};

// Screen not split, echo on, no line feed after a carriage return.
const Escape kEscapes[] = {
    {"ATZ|~", "ATZ\r", "ATZ\r\n", "ATZ"},
    {"^M", "\r", "", ""},
    {"^1^3^A^Z", std::string("\0\x1b\x01\x1a", 4), "", ""},
    {"a^mb^^c^0d^5e^[f^zg", "abcdefg", "abcdefg", "abcdefg"},
    {"\\abc", "", "", ""},
    {"ab\\cd", "ab", "ab", "ab"},
    {"ab^", "ab", "ab", "ab"},
    {"ab^4", "ab", "ab", "ab"},
    {"a^40b^4xc", "abc", "abc", "abc"},
    {"\x01q\t\x1f\x80\xff\x7fr\r\n", "q\x7fr", "q\x7fr", "q\x7fr"},
    {"", "", "", ""},
};

TEST_F(PlayTest, EachEscapeOnTheLineWithItsEchoAndLog) {
    std::string log = dir_ + "/play.log";
    for (const Escape& e : kEscapes) {
        SCOPED_TRACE(e.text);
        cl_wn(&rx_wn);
        log_to(log);
        play(e.text);
        EXPECT_EQ(line_out(), e.line);
        EXPECT_EQ(log_closed(log), e.log);
        EXPECT_EQ(in_row(rx_wn, 0), std::string(e.echo));
    }
}

TEST_F(PlayTest, BarTypesACarriageReturnWithItsLineFeedButCaretMDoesNot) {
    cfg.lf_after_cr = 1;
    play("A|B^M");
    EXPECT_EQ(line_out(), "A\r\nB\r");
    EXPECT_EQ(in_row(rx_wn, 0), "A");
    EXPECT_EQ(in_row(rx_wn, 1), "B") << "^M is not echoed";
}

TEST_F(PlayTest, NoEchoSendsAndLogsOnly) {
    cfg.no_echo = 1;
    std::string log = dir_ + "/play.log";
    log_to(log);
    play("hi|");
    EXPECT_EQ(line_out(), "hi\r");
    EXPECT_EQ(in_row(rx_wn, 0), "");
    EXPECT_EQ(log_closed(log), "hi\r\n");
}

// The bar and ^M each put a carriage return on the line, hence two in a row, but the log and the
// transmit window get just the bar's. That is why the log holds one and x lands on row 1, not row
// 2.
TEST_F(PlayTest, CharacterModeEchoesInTheTransmitWindow) {
    split(kSplitChar);
    std::string log = dir_ + "/play.log";
    log_to(log);
    play("ok|^Mx");
    EXPECT_EQ(line_out(), "ok\r\rx");
    EXPECT_EQ(in_row(tx_wn, 0), "ok");
    EXPECT_EQ(in_row(tx_wn, 1), "x");
    EXPECT_EQ(log_closed(log), "ok\rx") << "a carriage return is logged alone";
}

// Ordinary characters wait in tx_line while a control escape bypasses it, so ^C overtakes the A
// and B typed before it. Enter then sends the kept text with its carriage return.
TEST_F(PlayTest, LineModeKeepsTheTextUntilTheNextEnter) {
    split(kSplitLine);
    play("AB^C");
    EXPECT_EQ(line_out(), "\x03") << "the escape goes out at once";
    EXPECT_EQ(std::string(tx_line), "AB");
    EXPECT_EQ(in_row(tx_wn, 0), "AB");
    send_tx(K_CR, &tx_wn, &rx_wn);
    EXPECT_EQ(line_out(), "AB\r");
}

// The bar only moves typing to the next row here, and ^G passes the text by. Alt-S later sends the
// window row by row with a carriage return after each.
TEST_F(PlayTest, BufferModeTypesIntoTheWindowAndSendsOnlyTheEscapes) {
    split(kSplitBuf);
    play("ONE^G|TWO");
    EXPECT_EQ(line_out(), "\x07");
    EXPECT_EQ(in_row(tx_wn, 0), "ONE");
    EXPECT_EQ(in_row(tx_wn, 1), "TWO");
    send_tx(K_ALT_S, &tx_wn, &rx_wn);
    EXPECT_EQ(line_out(), "ONE\rTWO\r");
}

// The word running past column 3 is not split: the space at column 4, the first one beyond the
// wrap column, goes out as a carriage return in its place.
TEST_F(PlayTest, WordWrapAppliesToTypedCharacters) {
    cfg.wrap_col = 3;
    play("abcd ef");
    EXPECT_EQ(line_out(), "abcd\ref");
    EXPECT_EQ(in_row(rx_wn, 1), "ef");
}

// The pauses sleep: they take at least their ticks (the first tick may come
// at once), and the idle process costs next to no CPU meanwhile.
TEST_F(PlayTest, PausesLastTheirTicks) {
    const struct {
        const char* text;
        int min_ms;
    } cases[] = {{"~", 4 * 55}, {"^41", 17 * 55}, {"a~b", 4 * 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t t0 = pc_ms();
        // clock() counts processor time, not elapsed time. The 0.5 s limit tells on the ^41 case,
        // where spinning for its 935 ms or more would use well over it.
        clock_t cpu0 = clock();
        play(c.text);
        EXPECT_GE(pc_ms() - t0, c.min_ms);
        EXPECT_LT(static_cast<double>(clock() - cpu0) / CLOCKS_PER_SEC, 0.5)
            << "a pause must sleep, not spin";
    }
    line_out();
}

TEST_F(PlayTest, ReceivedBytesAreShownBetweenCharactersButNotPrinted) {
    cfg.prt_log = 1;  // on, as far as the receive path can tell
    line_in("from the station");
    play("x");
    EXPECT_EQ(in_row(rx_wn, 0), "xfrom the station");
    EXPECT_EQ(com_status(0, 2), 1) << "the ring is drained";
    EXPECT_EQ(slurp(prn_), "<missing>") << "bytes taken by the player are not printed";
    cfg.prt_log = 0;
    line_out();
}

// The status field during a play, seen from the alert-1 window that a byte
// received meanwhile raises (it waits for ESC inside the play).
TEST_F(PlayTest, WaitShowsForPlaysWithAnArgumentOtherThanOne) {
    cfg.alert1_on = 1;
    std::strcpy(cfg.alert1_text, "FIRE");
    cfg.alert1_snd[0] = 440;
    cfg.alert1_snd[1] = 1;
    for (int arg : {0, 2, 1}) {
        SCOPED_TRACE(arg);
        up_status(&fk_wn);
        line_in("FIRE\r");
        std::string during;
        // The script runs while the alert window waits. It reads the status field there, because
        // the field is blank again once play returns, and then presses ESC, without which the play
        // could not go on.
        ModalScript script({[&] {
            during = status();
            press({K_ESC});
        }});
        play("a", arg);
        EXPECT_EQ(during.substr(0, 4), arg == 1 ? "    " : "WAIT");
        EXPECT_EQ(status().substr(0, 4), "    ");
        EXPECT_EQ(mac_busy, 0);
    }
    line_out();
}

TEST_F(PlayTest, AnEmptySlotSendsNothing) {
    find_mac(K_SF1);
    play_mac(0);
    EXPECT_EQ(line_out(), "");
    EXPECT_EQ(mac_busy, 0);
}

// An alert-2 reply fired by a byte received during a play is played inside
// it; the outer play goes on with its own text afterwards.
TEST_F(PlayTest, AReplyInsideAPlayLeavesTheOuterTextAlone) {
    cfg.alert2_on = 1;
    std::strcpy(cfg.alert2_text, "RING");
    std::strcpy(cfg.alert2_reply, "xy");
    line_in("RING\r");
    mac_busy = 0;
    // The a goes out, the poll after it takes "RING\r", the reply xy plays, and b, c and d follow.
    // Since mac_buf ends up holding the reply, the outer play cannot depend on that buffer for the
    // rest of its text.
    play("abcd");
    EXPECT_EQ(line_out(), "axybcd");
    EXPECT_EQ(mac_busy, 0);
    EXPECT_STREQ(mac_buf, "xy") << "the reply was looked up into the play buffer";
}

TEST_F(PlayTest, TheKeyMacrosPlayFromTheMainLoop) {
    std::strcpy(cfg.shift_mac[0], "s1|");
    std::strcpy(cfg.ctrl_mac[9], "^Cc10");
    std::strcpy(cfg.alt_mac[4], "a5^4");
    std::strcpy(cfg.lev3_mac[8], "l9");
    std::strcpy(line_macro, "lm|");
    // Key codes fall by one from each function key to the next, so K_CF1 - 9 plays ctrl_mac[9] and
    // K_AF1 - 4 plays alt_mac[4].
    press({K_SF1, K_CF1 - 9, K_AF1 - 4, K_ALT_P});
    while (ki_chk() != 0) proc_key(&tx_wn, &rx_wn);
    level = 3;
    press({K_F9});
    while (ki_chk() != 0) proc_key(&tx_wn, &rx_wn);
    // The literal is split after \x03 because the c and the digits behind it would otherwise be
    // read as part of the hex escape.
    EXPECT_EQ(line_out(),
              "s1\r\x03"
              "c10a5lm\rl9");
}

// ---------------------------------------------------------------- stamp

using StampTest = MacroTest;

TEST_F(StampTest, SingleLineIsSentWithACarriageReturnAndShown) {
    pc_set_local_time({2026, 3, 4, 10, 30, 0, 0});
    std::strcpy(cfg.stamp_text, "TALVORN II");
    std::strcpy(cfg.stamp_fmt, "%C-%02O-%02D");
    cfg.lf_after_cr = 1;
    std::string log = dir_ + "/stamp.log";
    log_to(log);
    mv_cs(2, 5, &rx_wn);
    // Leaves a recall line half built: the stamp must enter the buffer as a line of its own,
    // without picking up or clearing the p.
    rc_line[0] = 'p';
    rc_cnt = 1;
    td_stamp(&rx_wn);
    EXPECT_EQ(line_out(), "TALVORN II  2026-03-04\r") << "no line feed, whatever lf_after_cr says";
    EXPECT_EQ(in_row(rx_wn, 2), "     TALVORN II  2026-03-04");
    EXPECT_EQ(rx_wn.crow, 3);
    EXPECT_EQ(rx_wn.ccol, 0);
    EXPECT_EQ(std::string(mf_rwp(0, rc_mf)), "TALVORN II  2026-03-04");
    EXPECT_EQ(std::string(rc_line), "p") << "the recall line being assembled waits";
    EXPECT_EQ(log_closed(log), "") << "the stamp is not logged";
}

TEST_F(StampTest, DoubleLineSendsAndShowsTwoRows) {
    pc_set_local_time({2026, 3, 4, 10, 30, 0, 0});
    std::strcpy(cfg.stamp_text, "DE STATION");
    std::strcpy(cfg.stamp_fmt, "%02D %C");
    cfg.stamp_mode = 2;
    cfg.stamp_pause = 1;
    td_stamp(&rx_wn);
    EXPECT_EQ(line_out(), "DE STATION\r04 2026\r");
    EXPECT_EQ(in_row(rx_wn, 0), "DE STATION");
    EXPECT_EQ(in_row(rx_wn, 1), "04 2026");
    ASSERT_EQ(rc_mf->count, 2);
    EXPECT_EQ(std::string(mf_rwp(0, rc_mf)), "DE STATION");
    EXPECT_EQ(std::string(mf_rwp(1, rc_mf)), "04 2026");
    EXPECT_EQ(rx_wn.crow, 2);
}

TEST_F(StampTest, OtherModesDoNothing) {
    std::strcpy(cfg.stamp_text, "X");
    for (int mode : {0, 3, -1}) {
        cfg.stamp_mode = static_cast<int16_t>(mode);
        td_stamp(&rx_wn);
    }
    EXPECT_EQ(line_out(), "");
    EXPECT_EQ(rc_mf->count, 0);
}

// With kIniText at 59, the single line has 59 T's, two spaces and the first 17 characters of the
// date, then the carriage return. In double mode the text makes 60 bytes with its carriage return
// and the date 71.
TEST_F(StampTest, TooLongIsCutToTheBuffers) {
    std::memset(cfg.stamp_text, 'T', kIniText);
    cfg.stamp_text[kIniText] = '\0';
    std::string fmt;
    for (int i = 0; i < 30; ++i) fmt += "%C";  // 120 characters
    // The cut to 58 characters leaves 29 copies of %C, which expand to 116 characters, still more
    // than either form can hold.
    std::strcpy(cfg.stamp_fmt, fmt.substr(0, kIniText - 1).c_str());
    td_stamp(&rx_wn);
    std::string out = line_out();
    ASSERT_EQ(out.size(), 79u) << "78 characters and the carriage return";
    EXPECT_EQ(out.substr(0, 61), std::string(kIniText, 'T') + "  ");
    EXPECT_EQ(out.back(), '\r');
    cfg.stamp_mode = 2;
    td_stamp(&rx_wn);
    out = line_out();
    ASSERT_EQ(out.size(), 60u + 71u) << "the date text holds 70 characters";
}

TEST_F(StampTest, OnTheLastRowTheWindowScrolls) {
    std::strcpy(cfg.stamp_text, "LAST");
    int last = wn_in_rows(&rx_wn) - 1;
    mv_cs(last, 0, &rx_wn);
    v_fst("old", &rx_wn);
    // Back to column 0, so that the stamp overwrites "old" and its carriage return then scrolls it
    // up one row.
    mv_cs(last, 0, &rx_wn);
    td_stamp(&rx_wn);
    EXPECT_EQ(in_row(rx_wn, last - 1).substr(0, 4), "LAST");
    EXPECT_EQ(in_row(rx_wn, last), "");
    EXPECT_EQ(rx_wn.crow, last);
    EXPECT_EQ(rx_wn.ccol, 0);
    EXPECT_EQ(pc_vid().crow, rx_wn.row + 1 + last) << "the hardware cursor follows";
    line_out();
}

}  // namespace
