// prt_ch: characters, editing keys and scrolling in a window, and the recall
// line it feeds.
#include "lineio_fixture.h"

namespace lineio_test {
namespace {

using LineDisplay = LineTest;

// Going through unsigned char keeps bytes of 0x80 and above positive. As a signed char they would
// reach prt_ch as negative codes, the range the editing keys use, such as -75 for left.
void put(WINDOW* w, const std::string& s, int mode) {
    for (unsigned char b : s) prt_ch(w, b, mode);
}

TEST_F(LineDisplay, WritesWrapAtTheRightEdgeAndFeedTheRecallLine) {
    // 78 characters fill row 0 exactly, so "b" wraps and "c" leaves the cursor at column 2 of row
    // 1. The recall line runs on across the wrap and counts 78 + 2 = 80.
    std::string row0(78, 'a');
    put(&rx, row0 + "bc", 1);
    EXPECT_EQ(in_row(rx, 0), row0);
    EXPECT_EQ(in_row(rx, 1), "bc");
    EXPECT_EQ(rx.crow, 1);
    EXPECT_EQ(rx.ccol, 2);
    EXPECT_EQ(std::string(rc_line), row0 + "bc");
    EXPECT_EQ(rc_cnt, 80);
    EXPECT_EQ(rc_mf->count, 0) << "a wrap inside the window hands nothing over";
}

TEST_F(LineDisplay, CarriageReturnHandsTheLineOverAndStartsTheNextRow) {
    // The first return ends "one", and the second comes while the recall line is empty.
    put(&rx, "one\r\r", 1);
    EXPECT_EQ(rx.crow, 2);
    EXPECT_EQ(rx.ccol, 0);
    ASSERT_EQ(rc_mf->count, 2);
    EXPECT_EQ(mf_line(0), "one");
    EXPECT_EQ(mf_line(1), "") << "a carriage return on an empty line adds an empty line";
    EXPECT_EQ(rc_cnt, 0);
    EXPECT_EQ(rc_line[0], '\0');
}

TEST_F(LineDisplay, CarriageReturnOnTheLastRowScrollsTheWindow) {
    // The first 20 returns bring the cursor to row 20, and the last two each scroll by one row,
    // which puts line2 on row 0. Scrolling takes nothing from the recall buffer, so it holds all
    // 22 lines.
    for (int i = 0; i < 22; ++i) put(&rx, "line" + std::to_string(i) + "\r", 1);
    // 21 inside rows: line0 went off the top, the cursor waits on the last row.
    EXPECT_EQ(in_row(rx, 0), "line2");
    EXPECT_EQ(in_row(rx, 19), "line21");
    EXPECT_EQ(in_row(rx, 20), "");
    EXPECT_EQ(rx.crow, 20);
    EXPECT_EQ(rx.ccol, 0);
    EXPECT_EQ(rc_mf->count, 22);
}

TEST_F(LineDisplay, CharacterPastTheBottomRightCornerScrollsAndHandsTheLineOver) {
    mv_cs(20, 0, &rx);
    put(&rx, "start", 1);
    rc_flush();
    put(&rx, std::string(73, 'z'), 1);  // fills the last row to its last column
    EXPECT_EQ(rx.crow, 20);
    EXPECT_EQ(rx.ccol, 0);
    EXPECT_EQ(in_row(rx, 19), "start" + std::string(73, 'z'));
    EXPECT_EQ(in_row(rx, 20), "");
    ASSERT_EQ(rc_mf->count, 2);
    EXPECT_EQ(mf_line(1), std::string(73, 'z'));
    EXPECT_EQ(rc_cnt, 0);
}

TEST_F(LineDisplay, BackspaceRubsOutTheCharacterBeforeTheCursor) {
    put(&rx, "abc\b", 1);
    EXPECT_EQ(in_row(rx, 0), "ab");
    EXPECT_EQ(rx.ccol, 2);
    EXPECT_EQ(std::string(rc_line), "abc") << "backspace leaves the recall line alone";
    // Row 1 rather than row 0, so a backspace that stepped back to the end of the row above would
    // show.
    mv_cs(1, 0, &rx);
    prt_ch(&rx, 8, 1);
    EXPECT_EQ(rx.crow, 1);
    EXPECT_EQ(rx.ccol, 0) << "at column 0 nothing moves";
}

// A key from a start position in a mode: where the cursor goes (inside
// positions of the transmit window of split_row 12: 9 rows, 78 columns).
struct Move {
    const char* what;
    // Positive keys are character codes and negative ones are editing keys. Going by the labels
    // below, mode 1 is character, 2 line, 3 buffer and 6 received text.
    int key, mode;
    int row, col;
    int to_row, to_col;
};

// Tab moves eight columns on from the cursor, not to the next multiple of eight: 3 goes to 11, and
// 73 + 8 = 81 is held at 77. End goes to column 0 of the last row.
constexpr Move kMoves[] = {
    {"tab in buffer mode", 9, 3, 2, 3, 2, 11},
    {"tab stops at the last column", 9, 3, 2, 73, 2, 77},
    {"tab in line mode", 9, 2, 2, 3, 2, 3},
    {"tab received", 9, 6, 2, 3, 2, 3},
    {"shift-tab in buffer mode", -15, 3, 2, 11, 2, 3},
    {"shift-tab stops at column 0", -15, 3, 2, 5, 2, 0},
    {"shift-tab in character mode", -15, 1, 2, 11, 2, 11},
    {"left", -75, 1, 2, 5, 2, 4},
    {"left at column 0", -75, 6, 2, 0, 2, 0},
    {"right", -77, 2, 2, 5, 2, 6},
    {"right at the last column", -77, 3, 2, 77, 2, 77},
    {"up", -72, 3, 2, 5, 1, 5},
    {"up at row 0", -72, 1, 0, 5, 0, 5},
    {"down", -80, 6, 2, 5, 3, 5},
    {"down at the last row", -80, 3, 8, 5, 8, 5},
    {"home in buffer mode", -71, 3, 4, 9, 0, 0},
    {"home in character mode", -71, 1, 4, 9, 4, 9},
    {"end in buffer mode", -79, 3, 1, 9, 8, 0},
    {"end in line mode", -79, 2, 1, 9, 1, 9},
    {"another key code", -59, 3, 4, 9, 4, 9},
};

TEST_F(LineDisplay, CursorKeysMoveWithinTheWindowByMode) {
    show_split(3);
    for (const Move& m : kMoves) {
        SCOPED_TRACE(m.what);
        // Each case sets its own start position, so no case depends on where the one before left
        // the cursor.
        mv_cs(m.row, m.col, &tx);
        char before = in_ch(tx, m.row, m.col);
        prt_ch(&tx, m.key, m.mode);
        EXPECT_EQ(tx.crow, m.to_row);
        EXPECT_EQ(tx.ccol, m.to_col);
        EXPECT_EQ(in_ch(tx, m.row, m.col), before) << "nothing is written";
    }
    EXPECT_EQ(rc_cnt, 0) << "no key enters the recall line";
}

TEST_F(LineDisplay, CtrlHomeClearsTheWindowAndHomesBothCursors) {
    put(&rx, "some\rtext", 1);
    prt_ch(&rx, -119, 6);
    EXPECT_EQ(in_row(rx, 0), "");
    EXPECT_EQ(in_row(rx, 1), "");
    EXPECT_EQ(rx.crow, 0);
    EXPECT_EQ(rx.ccol, 0);
    // The screen cursor counts from the corner of the screen, so inside position 0,0 of this
    // window is 1,1 there.
    EXPECT_EQ(pc_vid().crow, 1);
    EXPECT_EQ(pc_vid().ccol, 1);
}

TEST_F(LineDisplay, HighlightShowsControlGlyphsInTheHighlightAttribute) {
    // Both the setting and the kPrtRx mode are needed for the highlight: the plain "x" gets it
    // too, while "y" in mode 1 does not.
    cfg.rx_hilite = 1;
    prt_ch(&rx, 0x1B, kPrtRx);
    prt_ch(&rx, 'x', kPrtRx);
    EXPECT_EQ(in_ch(rx, 0, 0), 0x1B);
    EXPECT_EQ(in_at(rx, 0, 0), 0x0E);
    EXPECT_EQ(in_at(rx, 0, 1), 0x0E);
    EXPECT_EQ(rx.attr, 0x07) << "the window's attribute is back to rx_attr";
    prt_ch(&rx, 'y', 1);
    EXPECT_EQ(in_at(rx, 0, 2), 0x07) << "echo is not highlighted";
}

TEST_F(LineDisplay, WithoutHighlightControlCharactersAreHiddenButRecalled) {
    cfg.rx_hilite = 0;
    prt_ch(&rx, 0x1B, kPrtRx);
    EXPECT_EQ(rx.ccol, 0);
    EXPECT_EQ(in_ch(rx, 0, 0), ' ');
    // The hidden escape took no column, so "x" lands in column 0.
    prt_ch(&rx, 'x', kPrtRx);
    EXPECT_EQ(in_row(rx, 0), "x");
    EXPECT_EQ(in_at(rx, 0, 0), 0x07);
    EXPECT_EQ(std::string(rc_line), "\x1bx");
}

TEST_F(LineDisplay, RecallLineStopsAtItsCapacity) {
    // Three full rows take 3 * 78 = 234 characters, which leaves 66 on row 3. The recall line
    // stops counting at its capacity, and its terminator sits just past that.
    put(&rx, std::string(300, 'q'), 1);
    EXPECT_EQ(rc_cnt, kRcLineCap);
    EXPECT_EQ(strlen(rc_line), static_cast<size_t>(kRcLineCap));
    EXPECT_EQ(in_row(rx, 3), std::string(300 - 3 * 78, 'q')) << "all of it is still shown";
    prt_ch(&rx, '\r', 1);
    EXPECT_EQ(mf_line(0), std::string(kRcWidth, 'q')) << "the buffer keeps 80 of them";
}

}  // namespace
}  // namespace lineio_test
