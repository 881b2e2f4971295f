// The transmit path in its four modes: what the peer at the other end of a
// pseudo-terminal receives byte for byte, what the echo shows and what the
// disk log gets.
#include <chrono>

#include "lineio_fixture.h"

namespace lineio_test {
namespace {

using LineTransmit = LineTest;

// Keys that have no character are passed as negated PC scan codes, 31 for Alt-S and 119 for
// Ctrl-Home, so the sign alone tells them from typed characters.
constexpr int kAltS = -31;
constexpr int kCtrlHome = -119;

TEST_F(LineTransmit, NotSplitSendsEachKeyAndEchoesInTheReceiveWindow) {
    open_line();
    log_on();
    cfg.lf_after_cr = 1;
    type("AB\r");
    EXPECT_EQ(peer_read(), "AB\r\n");
    EXPECT_EQ(in_row(rx, 0), "AB");
    EXPECT_EQ(rx.crow, 1);
    EXPECT_EQ(rx.ccol, 0);
    // Window rows count from the window's own top, which lies one row down the screen here, so rx
    // row 1 is screen row 2.
    EXPECT_EQ(pc_vid().crow, 2) << "the hardware cursor follows in the receive window";
    EXPECT_EQ(log_text(), "AB\r\n");
}

TEST_F(LineTransmit, CharacterModeEchoesInTheTransmitWindowAndLogsTheCrAlone) {
    open_line();
    show_split(1);
    log_on();
    cfg.lf_after_cr = 1;
    cfg.no_echo = 1;  // the split screen always echoes
    type("AB\r");
    EXPECT_EQ(peer_read(), "AB\r\n");
    EXPECT_EQ(in_row(tx, 0), "AB");
    EXPECT_EQ(in_row(rx, 0), "");
    EXPECT_EQ(tx.crow, 1);
    EXPECT_EQ(log_text(), "AB\r");
}

TEST_F(LineTransmit, LineModeSendsNothingUntilTheCarriageReturn) {
    open_line();
    show_split(2);
    log_on();
    // The backspace takes the B out of the pending line before the C arrives, leaving "AC" with
    // nothing sent yet.
    type("AB\bC");
    EXPECT_EQ(peer_read(100), "");
    EXPECT_EQ(std::string(tx_line), "AC");
    EXPECT_EQ(in_row(tx, 0), "AC");
    type("\r");
    EXPECT_EQ(peer_read(), "AC\r");
    EXPECT_EQ(tx_cnt, 0);
    EXPECT_EQ(log_text(), "AC\r");
}

TEST_F(LineTransmit, LineModeBackspaceOnAnEmptyLineRemovesNothing) {
    open_line();
    show_split(2);
    cfg.lf_after_cr = 1;
    type("\b");
    // The count has to stay at 0; if it fell to -1, the X typed next would be stored in front of
    // the buffer.
    EXPECT_EQ(tx_cnt, 0);
    type("X\r");
    EXPECT_EQ(peer_read(), "X\r\n");
}

TEST_F(LineTransmit, LineModeRefusesCharactersPastItsCapacity) {
    open_line();
    show_split(2);
    std::string line;
    // A running alphabet rather than one repeated letter, so a lost or shifted character shows up
    // in the comparison.
    for (int i = 0; i < kTxLineCap; ++i) line += static_cast<char>('a' + i % 26);
    type(line);
    int row = tx.crow, col = tx.ccol;
    type("XYZ");
    EXPECT_EQ(tx_cnt, kTxLineCap);
    // The terminator sits at index kTxLineCap, so the buffer needs one byte more than its capacity
    // in characters.
    EXPECT_EQ(tx_line[kTxLineCap], '\0');
    EXPECT_EQ(std::string(tx_line), line);
    EXPECT_EQ(tx.crow, row) << "a refused character is not echoed";
    EXPECT_EQ(tx.ccol, col);
    type("\b\r");
    EXPECT_EQ(peer_read(), line.substr(0, kTxLineCap - 1) + "\r")
        << "a backspace and the line end still work on a full line";
}

TEST_F(LineTransmit, LineModeKeepsAPartLineAcrossASplitModeSwitch) {
    open_line();
    show_split(2);
    type("par");
    // The mode is set directly, without show_split, so that nothing but the mode changes while
    // "par" is pending. The x goes straight out and does not join the line.
    cfg.split_mode = 1;
    type("x");
    EXPECT_EQ(peer_read(), "x");
    cfg.split_mode = 2;
    type("t\r");
    EXPECT_EQ(peer_read(), "part\r");
}

TEST_F(LineTransmit, BufferModeSendsTheWindowRowsOnAltS) {
    open_line();
    show_split(3);
    log_on();
    cfg.lf_after_cr = 0;
    // The second CR leaves an empty row and TWO is followed by blanks. The empty row is skipped
    // and the trailing blanks are dropped, so the peer gets "ONE\rTWO\r".
    type("ONE\r\rTWO   \t");
    send_tx(-72, &tx, &rx);  // editing keys send nothing either
    send_tx(-79, &tx, &rx);
    EXPECT_EQ(peer_read(100), "");
    send_tx(kAltS, &tx, &rx);
    EXPECT_EQ(peer_read(), "ONE\rTWO\r");
    EXPECT_EQ(tx.crow, 0);
    EXPECT_EQ(tx.ccol, 0);
    EXPECT_EQ(in_row(tx, 0), "ONE") << "the window keeps its text";
    EXPECT_EQ(log_text(), "") << "buffer mode logs nothing";
}

TEST_F(LineTransmit, BufferModeRowsEndInCrLfWhenAsked) {
    open_line();
    show_split(3);
    cfg.lf_after_cr = 1;
    // The rows above row 8 stay empty and must not yield line ends of their own.
    mv_cs(8, 0, &tx);
    type("last");
    send_tx(kAltS, &tx, &rx);
    EXPECT_EQ(peer_read(), "last\r\n");
}

TEST_F(LineTransmit, WordWrapTurnsASpaceBeyondTheWrapPointIntoALineEnd) {
    open_line();
    log_on();
    cfg.wrap_col = 20;
    cfg.lf_after_cr = 1;
    std::string first(20, 'w');
    type(first + " ");  // the space at column 20 stays
    // The w's fill columns 0 to 19, the first space is at 20 and the x at 21. The next space, at
    // 22, is past wrap_col and is replaced by the line end, so it is not sent itself.
    type("x ");         // column 22: wraps
    type("y");
    EXPECT_EQ(peer_read(), first + " x\r\ny");
    EXPECT_EQ(in_row(rx, 0), first + " x");
    EXPECT_EQ(in_row(rx, 1), "y");
    EXPECT_EQ(log_text(), first + " x\r\ny");
}

TEST_F(LineTransmit, CtrlHomeClearsTheReceiveWindowAndSendsNothing) {
    open_line();
    // Fed before the log is opened, so the remote text cannot appear in the log text checked
    // below.
    rx_feed("remote text");
    log_on();
    send_tx(kCtrlHome, &tx, &rx);
    EXPECT_EQ(in_row(rx, 0), "");
    EXPECT_EQ(peer_read(100), "");
    // The key does reach the log, as the low byte of its code: 256 - 119 = 137, which is 89h.
    EXPECT_EQ(log_text(), "\x89");
}

TEST_F(LineTransmit, NoEchoOnlySendsAndLogs) {
    open_line();
    log_on();
    cfg.no_echo = 1;
    type("hi\r");
    EXPECT_EQ(peer_read(), "hi\r");
    EXPECT_EQ(in_row(rx, 0), "");
    EXPECT_EQ(rx.ccol, 0);
    // The log gets CR LF although the line got the CR alone: with the screen not split, the log's
    // line end does not depend on lf_after_cr.
    EXPECT_EQ(log_text(), "hi\r\n");
}

TEST_F(LineTransmit, ExtendedKeysAreNotSentOutsideBufferMode) {
    open_line();
    // Alt-S is among the keys because it sends the window in mode 3 and must do nothing in modes 0
    // to 2.
    const int keys[] = {-75, -72, -59, -31};
    for (int mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(mode);
        if (mode == 0)
            show_joined();
        else
            show_split(mode);
        for (int k : keys) send_tx(k, &tx, &rx);
    }
    EXPECT_EQ(peer_read(100), "");
    EXPECT_EQ(tx_cnt, 0);
}

TEST_F(LineTransmit, SplitModeOutsideOneToThreeDoesNothing) {
    open_line();
    show_split(1);
    cfg.split_mode = 4;
    type("z\r");
    EXPECT_EQ(peer_read(100), "");
    EXPECT_EQ(in_row(tx, 0), "");
}

// A key typed at the keyboard goes out before its echo and its log, with a
// sleep between them: the line, the window and the log end up as for any
// other key, in both modes that send at once.
TEST_F(LineTransmit, TypedKeysAreSentEchoedAndLoggedInTheModesThatSendAtOnce) {
    struct Case {
        int split;  // 0: not split
        const char* log;
    };
    for (Case c : {Case{0, "AB\r\n"}, Case{1, "AB\r"}}) {
        SCOPED_TRACE(c.split);
        open_line();
        if (c.split)
            show_split(c.split);
        else
            show_joined();
        // Both rounds check row 0, so text left by the first would spoil the second.
        cl_wn(&tx);
        cl_wn(&rx);
        log_on();
        cfg.lf_after_cr = 1;
        // Unsigned, so that no byte can turn negative and be taken for an extended key.
        for (unsigned char b : std::string("AB\r")) send_key(b, &tx, &rx);
        EXPECT_EQ(peer_read(), "AB\r\n");
        EXPECT_EQ(in_row(c.split ? tx : rx, 0), "AB");
        EXPECT_EQ(log_text(), c.log);
        close_line();
    }
}

// The sleep after a typed key is skipped while more keys wait, so a paste
// is not slowed by a millisecond a key; with nothing waiting it is taken.
TEST_F(LineTransmit, TypedKeysSleepOnlyWhenNoOtherKeyWaits) {
    using Clock = std::chrono::steady_clock;
    open_line();
    constexpr int kKeys = 200;
    kbd_clear();
    for (int i = 0; i < kKeys; ++i) ASSERT_TRUE(kbd_push('a'));
    auto t0 = Clock::now();
    std::string sent;
    // A key is popped before it is sent, so send_key sees only the keys still behind it. The last
    // one finds the queue empty and may sleep once.
    for (uint16_t w; kbd_count() > 0;) {
        kbd_pop(&w);
        send_key(w & 0xFF, &tx, &rx);
        sent += static_cast<char>(w & 0xFF);
    }
    auto paste = Clock::now() - t0;
    // A millisecond for each of the 200 keys would take at least 200 ms; the limit of 100 ms
    // leaves room for the one sleep at the end.
    EXPECT_LT(paste, std::chrono::milliseconds(kKeys / 2)) << "slept for keys that were waiting";
    EXPECT_EQ(peer_read(), sent);
    EXPECT_EQ(sent, std::string(kKeys, 'a'));

    t0 = Clock::now();
    send_key('b', &tx, &rx);
    EXPECT_GE(Clock::now() - t0, std::chrono::microseconds(900)) << "no sleep after a lone key";
    EXPECT_EQ(peer_read(), "b");
}

}  // namespace
}  // namespace lineio_test
