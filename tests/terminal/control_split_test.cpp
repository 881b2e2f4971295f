// Splitting and joining the screen: window geometry, the refill from the
// recall buffer and the recall line, the status field and the cursor.
#include "control_fixture.h"

namespace {

using namespace control_test;

class SplitTest : public Terminal {
   protected:
    void TearDown() override {
        // Some tests end with the screen split. The flag outlives the fixture, and the next test
        // counts on its first ss_toggle to split.
        split_on = 0;
        Terminal::TearDown();
    }
    // Ten cells from column 1, just right of the border, trailing blanks included.
    static std::string inside(int row) { return scr_text(row, 1, 10); }
};

TEST_F(SplitTest, SplitAtTwelveShowsNewestLinesAndRecallLine) {
    recall_lines(30);
    std::strcpy(rc_line, "partial");
    // Goes with rc_line: the length of "partial".
    rc_cnt = 7;
    ss_toggle();
    ASSERT_EQ(split_on, 1);
    EXPECT_EQ(rx_wn.rows, 12);
    EXPECT_EQ(tx_wn.row, 12);
    // 12 + 11 = 23 rows, which leaves rows 23 and 24 below the two windows.
    EXPECT_EQ(tx_wn.rows, 11);
    EXPECT_EQ(scr_text(0, 2, 21), " Receive Window One  ");
    EXPECT_EQ(scr_text(12, 2, 17), " Transmit Window ");
    // Lines 18 to 29 went in; the ten inside rows keep the newest nine and
    // the recall line below them.
    EXPECT_EQ(inside(1), "line 21   ");
    EXPECT_EQ(inside(9), "line 29   ");
    EXPECT_EQ(inside(10), "partial   ");
    EXPECT_EQ(pc_vid().ch[11][0], 0xC0);  // receive window's bottom border
    EXPECT_EQ(inside(13), "          ");
    EXPECT_EQ(scr_text(24, 76, 2), "Ch");
    EXPECT_EQ(pc_vid().crow, 13);
    EXPECT_EQ(pc_vid().ccol, 1);
}

TEST_F(SplitTest, JoinRefillsTheWholeReceiveWindow) {
    recall_lines(30);
    ss_toggle();
    std::strcpy(rc_line, "typed");
    rc_cnt = 5;
    ss_toggle();
    ASSERT_EQ(split_on, 0);
    EXPECT_EQ(rx_wn.rows, 23);
    // Lines 8 to 29 went in; 21 inside rows show 10 to 29 and the recall line.
    EXPECT_EQ(inside(1), "line 10   ");
    EXPECT_EQ(inside(20), "line 29   ");
    EXPECT_EQ(inside(21), "typed     ");
    EXPECT_EQ(pc_vid().ch[22][0], 0xC0);
    EXPECT_EQ(scr_text(24, 76, 2), "  ");
    // Just after "typed", which starts at column 1 and is 5 long.
    EXPECT_EQ(pc_vid().crow, 21);
    EXPECT_EQ(pc_vid().ccol, 6);
}

TEST_F(SplitTest, ShortRecallBufferIsWrittenWhole) {
    recall_lines(5);
    ss_toggle();
    EXPECT_EQ(inside(1), "line 0    ");
    EXPECT_EQ(inside(5), "line 4    ");
    EXPECT_EQ(inside(6), "          ");
    // crow counts inside rows from 0, so 5 is screen row 6, the one after the last line.
    EXPECT_EQ(rx_wn.crow, 5);
}

TEST_F(SplitTest, EmptyRecallBufferLeavesWindowEmpty) {
    ss_toggle();
    for (int r = 1; r <= 10; ++r) EXPECT_EQ(inside(r), "          ") << "row " << r;
    EXPECT_EQ(rx_wn.crow, 0);
}

// The 80 columns less two borders hold 78. If the full row wrapped at once, its line end would add
// an empty row and "b" would land on row 4.
TEST_F(SplitTest, LinesFillingTheRowExactlyTakeNoExtraRow) {
    add_line(std::string(78, 'a').c_str(), rc_mf);
    add_line("", rc_mf);
    add_line("b", rc_mf);
    ss_toggle();
    EXPECT_EQ(scr_text(1, 1, 78), std::string(78, 'a'));
    EXPECT_EQ(inside(2), "          ");
    EXPECT_EQ(inside(3), "b         ");
    EXPECT_EQ(rx_wn.crow, 3);
}

TEST_F(SplitTest, SplitModeShownInStatusField) {
    const char* fields[] = {"Ch", "Ln", "Bf"};
    for (int16_t mode = 1; mode <= 3; ++mode) {
        cfg.split_mode = mode;
        ss_toggle();
        EXPECT_EQ(scr_text(24, 76, 2), fields[mode - 1]);
        // Joined again, so that the next mode's toggle splits.
        ss_toggle();
    }
}

// The row is held between 3 and 20, and cfg.split_row itself takes the held value. At 3 the
// receive window has one row between its borders; at 20 the transmit window has 23 - 20 = 3 rows,
// again one inside.
TEST_F(SplitTest, SplitRowThatLeavesNoRoomIsHeld) {
    const struct {
        int16_t asked, held;
    } cases[] = {{0, 3}, {2, 3}, {3, 3}, {20, 20}, {21, 20}, {99, 20}, {-5, 3}};
    for (auto c : cases) {
        cfg.split_row = c.asked;
        ss_toggle();
        EXPECT_EQ(cfg.split_row, c.held) << "asked " << c.asked;
        EXPECT_TRUE(rx_wn.shown && tx_wn.shown) << "asked " << c.asked;
        EXPECT_EQ(tx_wn.row + tx_wn.rows, 23);
        ss_toggle();
    }
}

TEST_F(SplitTest, TransmitWindowComesBackEmpty) {
    ss_toggle();
    v_st("typed text", &tx_wn);
    // Joined here and split again below: the typed text must not survive the round trip.
    ss_toggle();
    ss_toggle();
    EXPECT_EQ(scr_text(13, 1, 10), "          ");
}

TEST_F(SplitTest, SplitFromFileRowsTwelveToTwentyTwo) {
    cfg.split_row = 12;
    ss_toggle();
    EXPECT_EQ(pc_vid().ch[12][0], 0xDA);
    EXPECT_EQ(pc_vid().ch[22][0], 0xC0);
    // Rows 12 to 22 are 11, less the two borders.
    EXPECT_EQ(wn_in_rows(&tx_wn), 9);
}

}  // namespace
