// The receive path: bytes from a pseudo-terminal peer through the receive
// step and displ_rx into the receive window, the disk log and the alerts.
#include "lineio_fixture.h"

namespace lineio_test {
namespace {

using LineReceive = LineTest;

TEST_F(LineReceive, LineFromThePeerIsShownAndLoggedAsCrLf) {
    open_line();
    log_on();
    peer_send("ABC\r\n");
    drain();
    EXPECT_EQ(in_row(rx, 0), "ABC");
    EXPECT_EQ(rx.crow, 1);
    EXPECT_EQ(rx.ccol, 0);
    EXPECT_EQ(log_text(), "ABC\r\n")
        << "the received line feed is dropped, one is added after the CR";
    EXPECT_EQ(mf_line(0), "ABC");
}

// The result is the unsigned byte: 0xC1 comes back as 193, not -63, so a high byte cannot be
// mistaken for the -1 of an empty ring.
TEST_F(LineReceive, ReceiveStepTakesOneByteAtATime) {
    open_line();
    EXPECT_EQ(rx_poll(&tx, &rx), -1) << "nothing waits";
    peer_send("\xC1Z");
    EXPECT_EQ(rx_poll(&tx, &rx), 0xC1) << "the byte comes back 0..255 for the printer log";
    EXPECT_EQ(rx.ccol, 0) << "but is not shown";
    EXPECT_EQ(rx_poll(&tx, &rx), 'Z');
    EXPECT_EQ(in_row(rx, 0), "Z");
    EXPECT_EQ(rx_poll(&tx, &rx), -1);
}

TEST_F(LineReceive, BellLineFeedAndHighBytesLeaveNoTrace) {
    cfg.rx_hilite = 1;
    log_on();
    // The length is given because the last byte is a zero.
    rx_feed(std::string("\x07\x0a\x80\xff\x01\x00", 6));
    EXPECT_EQ(rx.ccol, 0);
    EXPECT_EQ(rx.crow, 0);
    EXPECT_EQ(in_row(rx, 0), "");
    EXPECT_EQ(rx_cnt, 0);
    EXPECT_EQ(rc_cnt, 0);
    EXPECT_EQ(log_text(), "");
}

TEST_F(LineReceive, BackspaceAtColumnZeroMovesNothingButIsLogged) {
    log_on();
    rx_feed("\b");
    EXPECT_EQ(rx.ccol, 0);
    rx_feed("ab\b");
    EXPECT_EQ(in_row(rx, 0), "a");
    EXPECT_EQ(std::string(rx_line), "ab") << "the backspace itself is not kept";
    EXPECT_EQ(log_text(), "\bab\b");
}

TEST_F(LineReceive, BackspaceOnAFullLineTakesBackItsLastCharacter) {
    // 199 a's and the Z make exactly kRxLineMax, 200. The backspace drops the Z and the count
    // falls to 199.
    rx_feed(std::string(199, 'a') + "Z");
    ASSERT_EQ(rx_cnt, kRxLineMax);
    rx_feed("\b");
    EXPECT_EQ(rx_cnt, kRxLineMax - 1);
    EXPECT_EQ(std::string(rx_line), std::string(199, 'a'));
}

TEST_F(LineReceive, WordWrapTurnsTheFirstSpaceBeyondTheWrapPointIntoALineEnd) {
    cfg.wrap_col = 60;
    cfg.alert2_on = 1;
    strcpy(cfg.alert2_text, "ring");
    strcpy(cfg.alert2_reply, "reply");
    log_on();
    // The x's fill columns 0 to 59, the space takes 60 and ring 61 to 64, so the space that opens
    // " tail" falls at 65, beyond the wrap point. It ends the line, which fires alert 2; the reply
    // is typed at the start of row 1 and tail follows it.
    std::string text = std::string(60, 'x') + " ring";  // a space at column 60 stays a space
    rx_feed(text);
    EXPECT_EQ(rx.crow, 0);
    EXPECT_EQ(mac_buf[0], '\0');
    rx_feed(" tail");
    EXPECT_EQ(in_row(rx, 0), text);
    EXPECT_EQ(in_row(rx, 1), "replytail") << "the reply is typed, so it is echoed";
    EXPECT_STREQ(mac_buf, "reply") << "the wrapped line is tested for alerts";
    // The reply reaches the window and the log but not rx_line, which goes on with the received
    // text alone.
    EXPECT_EQ(std::string(rx_line), "tail");
    EXPECT_EQ(log_text(), text + "\r\nreplytail") << "the reply is typed, so it is logged";
}

TEST_F(LineReceive, AlertOneWindowWaitsForTheCarriageReturn) {
    cfg.alert1_on = 1;
    strcpy(cfg.alert1_text, "FIRE");
    const int16_t snd[] = {440, 1, 660, 1, 880, 1};
    memcpy(cfg.alert1_snd, snd, sizeof snd);
    Snap early = during([&] { rx_feed("call FIRE"); });
    EXPECT_FALSE(early.taken) << "no window before the line ends";
    Snap at_cr = during([&] { rx_feed("\r"); });
    ASSERT_TRUE(at_cr.taken);
    EXPECT_TRUE(at_cr.shows(" ALERT #1 DETECTED - press ESC"));
    EXPECT_EQ(rx_cnt, 0);
    EXPECT_EQ(in_row(rx, 0), "call FIRE") << "the window is gone again";
}

TEST_F(LineReceive, AlertThreeSoundsItsTonesAtTheLineEnd) {
    cfg.alert3_on = 1;
    strcpy(cfg.alert3_text, "BELL");
    const int16_t snd[] = {1000, 15, 1000, 15, 1000, 15};
    memcpy(cfg.alert3_snd, snd, sizeof snd);
    Snap s = sounding([&] { rx_feed("BELL\r"); }, 100);
    ASSERT_TRUE(s.taken);
    EXPECT_GT(s.hz, 800) << "the speaker sounds the first tone";
    EXPECT_LT(s.hz, 1100);
}

// Lines against alert 2, whose firing shows as its reply in the play buffer.
struct Line {
    const char* what;
    int16_t on;
    // Null stands for a line built in the loop: 198 dashes and then MATCH, of which only MA fits
    // within the 200 characters kept, so there is no match.
    const char* text;
    bool fires;
};

constexpr Line kLines[] = {
    {"text within a line", 1, "xx MATCH yy\r", true},
    {"text as the whole line", 1, "MATCH\r", true},
    {"text split over two lines", 1, "MAT\rCH\r", false},
    {"other case", 1, "match\r", false},
    {"switch off", 0, "MATCH\r", false},
    {"switch neither 0 nor 1", 2, "MATCH\r", false},
    {"no line end yet", 1, "MATCH", false},
    {"text after the 200th character", 1, nullptr, false},
};

TEST_F(LineReceive, AlertsMatchExactlyWithinOneLine) {
    strcpy(cfg.alert2_text, "MATCH");
    strcpy(cfg.alert2_reply, "answer");
    for (const Line& l : kLines) {
        SCOPED_TRACE(l.what);
        // Empties the play buffer, so that a reply left by the case before does not count as
        // firing.
        find_mac(0);
        // Drops what an unfinished line has collected, such as the MATCH without a line end, which
        // would otherwise run into the line fed next.
        line_reset();
        cfg.alert2_on = l.on;
        rx_feed(l.text ? l.text : std::string(198, '-') + "MATCH\r");
        EXPECT_EQ(mac_buf[0] != '\0', l.fires);
    }
}

// An empty text is contained in any line, so a plain substring search would fire the reply at this
// line end.
TEST_F(LineReceive, EmptyAlertTextNeverMatches) {
    cfg.alert2_on = 1;
    strcpy(cfg.alert2_reply, "answer");
    rx_feed("anything\r");
    EXPECT_EQ(mac_buf[0], '\0');
}

TEST_F(LineReceive, AlertTwoReplyStartsFromAnEmptyLineAndNeverInsideItself) {
    cfg.alert2_on = 1;
    strcpy(cfg.alert2_text, "LOGIN");
    strcpy(cfg.alert2_reply, "me|");
    find_mac(0);
    rx_replying = 1;  // as while the reply plays and the remote echoes it
    rx_feed("LOGIN\r");
    EXPECT_EQ(mac_buf[0], '\0') << "a line ending inside the reply starts no reply";
    rx_replying = 0;
    rx_feed("LOGIN\r");
    EXPECT_STREQ(mac_buf, "me|");
    EXPECT_EQ(rx_replying, 0);
    EXPECT_EQ(rx_cnt, 0);
    // The whole array must be zero, not just its first byte.
    for (char b : rx_line) EXPECT_EQ(b, '\0');
}

TEST_F(LineReceive, NothingHappensWhileTheScreenIsBlanked) {
    log_on();
    // Bytes fed now are lost to the window, the received line, the recall buffer and the log
    // alike. Nothing is replayed once the screen is shown again.
    scr_shown = 0;
    rx_feed("hidden\r");
    scr_shown = 1;
    EXPECT_EQ(in_row(rx, 0), "");
    EXPECT_EQ(rx_cnt, 0);
    EXPECT_EQ(rc_mf->count, 0);
    EXPECT_EQ(log_text(), "");
}

TEST_F(LineReceive, HardwareCursorStaysInTheTransmitWindowWhileSplit) {
    show_split(1);
    mv_cs(2, 4, &tx);
    rx_feed("abc");
    EXPECT_EQ(in_row(rx, 0), "abc");
    // The frame takes one row and one column, so a position inside the window is offset by 1 on
    // the screen.
    EXPECT_EQ(pc_vid().crow, tx.row + 1 + 2);
    EXPECT_EQ(pc_vid().ccol, tx.col + 1 + 4);
    // Joined, the unfinished line is shown again and carries on.
    show_joined();
    rx_feed("d");
    EXPECT_EQ(in_row(rx, 0), "abcd");
    // Four characters leave the cursor at inner row 0, column 4, which the frame turns into screen
    // row 1, column 5.
    EXPECT_EQ(pc_vid().crow, 1);
    EXPECT_EQ(pc_vid().ccol, 5);
}

}  // namespace
}  // namespace lineio_test
