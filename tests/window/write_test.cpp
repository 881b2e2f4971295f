/*
 * Checks how text gets into a window, is scrolled and is read back. v_plst writes at a given
 * place; v_ch, v_st, v_fst, v_printf and v_run write at the window's cursor, crow and ccol,
 * counted from the inside's top left. With a border, screen positions are therefore one higher.
 * The cursor may rest one row past the last, and the window scrolls when the next character
 * arrives. The hardware cursor is separate: it moves with mv_csr and pl_csr, or along with the
 * writing when WN_HWCSR is set.
 */
#include "screen.h"

namespace {

using wtest::KitTest;

// The receive window of the terminal: rows 0-22, a single border, inside 21 x 78.
class RxWindow : public KitTest {
   protected:
    WINDOW w;
    void SetUp() override {
        KitTest::SetUp();
        defs_wn(&w, 0, 0, 23, 80, WN_SINGLE);
        w.attr = 0x1F;
        // A fatal failure in SetUp keeps the test body from running on a window that was not
        // shown.
        ASSERT_EQ(set_wn(&w), 1);
    }
};

TEST_F(RxWindow, PositionedStringClearsTheRestOfTheRowAndMovesTheCursor) {
    v_plst(3, 0, std::string(78, 'x').c_str(), &w);
    // Columns 0 to 4 keep their x, "abc" takes 5 to 7, and the other 70 columns are cleared.
    v_plst(3, 5, "abc", &w);
    EXPECT_EQ(scr_text(4, 1, 10), "xxxxxabc  ");
    EXPECT_EQ(scr_text(4, 9, 70), std::string(70, ' '));
    EXPECT_EQ(w.crow, 3);
    EXPECT_EQ(w.ccol, 8);
}

TEST_F(RxWindow, PositionedStringWrapsAndStopsAtTheLastRow) {
    // 88 characters from column 70: 8 end the first row, 78 fill the second, 2 begin the third.
    std::string long_text(78 + 10, 'y');
    v_plst(0, 70, long_text.c_str(), &w);
    EXPECT_EQ(scr_text(1, 71, 8), std::string(8, 'y'));
    EXPECT_EQ(scr_text(2, 1, 78), std::string(78, 'y'));
    EXPECT_EQ(scr_text(3, 1, 3), "yy ") << "8 + 78 + 2 characters";
    // From the last row the first 78 characters fit. The other 10 are dropped, with no scroll to
    // make room for them.
    v_plst(20, 0, long_text.c_str(), &w);
    EXPECT_EQ(scr_text(21, 1, 78), std::string(78, 'y'));
    EXPECT_EQ(ch(22, 1), 0xC4) << "the bottom border is never written";
}

TEST_F(RxWindow, OutOfRangeRowWritesNothing) {
    // Rows run from 0 to 20, and the error code is the return value itself.
    EXPECT_EQ(v_plst(21, 0, "no", &w), WN_E_ARG);
    EXPECT_EQ(v_plst(-1, 0, "no", &w), WN_E_ARG);
    EXPECT_EQ(ch(22, 1), 0xC4);
}

TEST_F(KitTest, NoClearOptionCutsAtTheEdgeAndKeepsTheRowAndCursor) {
    WINDOW fk;
    defs_wn(&fk, 23, 0, 2, 80, WN_NOBORDER);
    // WN_NOCLR changes three things at once: the rest of the row is kept, text is cut at the right
    // edge instead of wrapping, and writing leaves the window's cursor in place.
    fk.opts |= WN_NOCLR;
    ASSERT_EQ(set_wn(&fk), 1);
    v_plst(0, 0, "  F1  ", &fk);
    v_plst(0, 7, "  F2  ", &fk);
    v_plst(0, 70, " Status ", &fk);
    v_plst(1, 76, "LongerThanTheRow", &fk);
    EXPECT_EQ(scr_text(23, 0, 13), "  F1     F2  ");
    EXPECT_EQ(scr_text(23, 70, 8), " Status ");
    EXPECT_EQ(scr_text(24, 76, 4), "Long");
    EXPECT_EQ(scr_text(24, 0, 4), "    ") << "nothing wraps onto the next row";
    EXPECT_EQ(fk.crow, 0);
    EXPECT_EQ(fk.ccol, 0);
    mv_csr(1, 70, &fk);
    v_st("WAIT", &fk);
    EXPECT_EQ(scr_text(24, 70, 4), "WAIT");
    // v_st obeys the option too: the cursor stays at 70 and does not go on to 74.
    EXPECT_EQ(fk.ccol, 70);
}

TEST_F(KitTest, ErrorWindowNumberGoesOverTheBlanks) {
    WINDOW e;
    defs_wn(&e, 2, 35, 5, 40, WN_DOUBLE);
    // Border and margin leave 40 - 2 - 2 = 36 columns, and the message below is longer than that.
    e.opts |= WN_MARGIN | WN_NOCLR;
    ASSERT_EQ(set_wn(&e), 1);
    EXPECT_EQ(wn_in_cols(&e), 36);
    v_plst(0, 0, "Error #    in the macro system.       ", &e);
    // Column 7 is the first blank after the #, so "-2" takes columns 8 and 9 and a blank still
    // follows it.
    mv_csr(0, 8, &e);
    v_printf(&e, "%d", -2);
    EXPECT_EQ(scr_text(3, 37, 36), "Error # -2 in the macro system.     ");
    EXPECT_EQ(ch(3, 73), ' ') << "cut at the inside's right edge, margin kept";
    EXPECT_EQ(ch(3, 74), 0xBA);
}

TEST_F(RxWindow, CharactersWrapThenScrollOnlyWhenTheNextOneComes) {
    // A goes into column 76 and B into 77, the last one. The cursor then wraps to row 21, which
    // lies outside the inside rows 0 to 20.
    mv_cs(20, 76, &w);
    v_ch('A', &w);
    v_ch('B', &w);
    EXPECT_EQ(w.crow, 21) << "past the last row, not yet scrolled";
    EXPECT_EQ(w.ccol, 0);
    EXPECT_EQ(scr_text(21, 77, 2), "AB");
    // The waiting scroll happens now: "AB" moves up from screen row 21 to 20, and C starts the
    // freed last row.
    v_ch('C', &w);
    EXPECT_EQ(scr_text(20, 77, 2), "AB") << "scrolled up one row";
    EXPECT_EQ(ch(21, 1), 'C');
    EXPECT_EQ(w.crow, 20);
    EXPECT_EQ(w.ccol, 1);
    EXPECT_EQ(ch(0, 0), 0xDA) << "the border does not scroll";
    EXPECT_EQ(ch(22, 0), 0xC0);
}

TEST_F(RxWindow, StringAtTheCursorWrapsAndScrolls) {
    v_plst(0, 0, "top row", &w);
    mv_cs(20, 70, &w);
    // Of the 20 characters, 8 finish the last row. The ninth scrolls the window, and 12 stand on
    // the new last row.
    v_st("0123456789ABCDEFGHIJ", &w);
    EXPECT_EQ(scr_text(20, 71, 8), "01234567");
    EXPECT_EQ(scr_text(21, 1, 12), "89ABCDEFGHIJ");
    EXPECT_EQ(scr_text(1, 1, 7), "       ") << "the top row scrolled away";
    EXPECT_EQ(w.crow, 20);
    EXPECT_EQ(w.ccol, 12);
}

TEST_F(RxWindow, FormattedNewLinesMoveToTheNextRow) {
    mv_cs(19, 10, &w);
    v_fst("stamp  01/02/90\n", &w);
    EXPECT_EQ(scr_text(20, 11, 15), "stamp  01/02/90");
    EXPECT_EQ(w.crow, 20);
    EXPECT_EQ(w.ccol, 0);
    // "one" goes on row 20 and its new-line moves to row 21. The t then scrolls the window, and
    // the last new-line leaves the cursor past the end again without scrolling.
    v_fst("one\ntwo\n", &w);
    EXPECT_EQ(scr_text(20, 1, 3), "one");
    EXPECT_EQ(scr_text(21, 1, 3), "two");
    EXPECT_EQ(w.crow, 21) << "past the last row after the final new-line";
    // One more scroll: "two" moves up to row 19, which is screen row 20, and x takes the last row.
    v_fst("x", &w);
    EXPECT_EQ(scr_text(20, 1, 3), "two");
    EXPECT_EQ(scr_text(21, 1, 3), "x  ");
}

TEST_F(RxWindow, HardwareCursorFollowsOnlyWithTheOption) {
    mv_csr(0, 0, &w);
    v_st("abc", &w);
    // The window's cursor is now at column 3, but the hardware cursor stays where mv_csr put it.
    EXPECT_EQ(pc_vid().ccol, 1);
    w.opts |= WN_HWCSR;
    v_st("abc", &w);
    EXPECT_EQ(pc_vid().crow, 1);
    // Six characters have been written, and the border adds one column.
    EXPECT_EQ(pc_vid().ccol, 7);
    v_ch('d', &w);
    EXPECT_EQ(pc_vid().ccol, 8);
}

TEST_F(RxWindow, GlyphsOfControlCharactersAreWritten) {
    // ESC and BEL are stored in the cells like any other character, with no control action.
    v_ch(0x1B, &w);
    v_ch(0x07, &w);
    EXPECT_EQ(ch(1, 1), 0x1B);
    EXPECT_EQ(ch(1, 2), 0x07);
    EXPECT_EQ(at(1, 1), 0x1F);
    // The attribute is taken at the time of writing, so cells already written keep theirs.
    w.attr = 0x0E;
    v_ch('h', &w);
    EXPECT_EQ(at(1, 3), 0x0E);
}

TEST_F(RxWindow, ReadingBackTheCharacterAndTheRow) {
    v_plst(4, 0, "ONE  \t", &w);
    mv_cs(4, 0, &w);
    EXPECT_EQ(vo_ch(&w), 'O');
    mv_cs(4, 2, &w);
    EXPECT_EQ(vo_ch(&w), 'E');
    char buf[100];
    // From column 2 to the end of the row: 78 - 2 = 76. The count leaves out the closing null, so
    // a buffer of 4 gives 3 characters.
    EXPECT_EQ(v_mova(buf, sizeof buf, &w), 76);
    EXPECT_EQ(std::string(buf).substr(0, 5), "E  \t ");
    EXPECT_EQ(v_mova(buf, 4, &w), 3) << "bounded by the buffer";
    EXPECT_STREQ(buf, "E  ");
    EXPECT_EQ(w.ccol, 2) << "reading does not move the cursor";
}

TEST_F(RxWindow, RowsScrollUpAndDownInsideTheBorder) {
    for (int r = 0; r < 21; ++r)
        v_plst(r, 0, std::string(1, static_cast<char>('a' + r)).c_str(), &w);
    // The 21 rows hold a to u. The a is lost, u moves from screen row 21 to 20, and the freed row
    // is blank in the window's attribute.
    mv_rws(1, WN_UP, &w);
    EXPECT_EQ(ch(1, 1), 'b');
    EXPECT_EQ(ch(20, 1), 'u');
    EXPECT_EQ(ch(21, 1), ' ');
    EXPECT_EQ(at(21, 1), 0x1F);
    // The b moves from screen row 1 to 3, with two blank rows above it.
    mv_rws(2, WN_DOWN, &w);
    EXPECT_EQ(ch(1, 1), ' ');
    EXPECT_EQ(ch(2, 1), ' ');
    EXPECT_EQ(ch(3, 1), 'b');
    EXPECT_EQ(ch(0, 1), 0xC4);
    EXPECT_EQ(ch(22, 1), 0xC4);
}

TEST_F(KitTest, ColorsetSequenceLeavesTheCursorAfterTheText) {
    color_wn(7, 1, &wn_full);
    mv_cs(24, 0, &wn_full);
    v_st("Color On ", &wn_full);
    EXPECT_EQ(pc_vid().crow, 0) << "writing does not move the hardware cursor";
    // Brings the hardware cursor to the window's cursor. The full-screen window has no border, so
    // row 24, column 9 is the same place on the screen.
    pl_csr(&wn_full);
    EXPECT_EQ(scr_text(24, 0, 9), "Color On ");
    EXPECT_EQ(at(24, 0), 0x17);
    EXPECT_EQ(at(24, 8), 0x17);
    EXPECT_EQ(at(24, 9), 0x07) << "the rest of the bottom row keeps its colour";
    EXPECT_EQ(pc_vid().crow, 24);
    EXPECT_EQ(pc_vid().ccol, 9);
}

TEST_F(KitTest, HiddenCursorComesBackWhereItWasLastPut) {
    WINDOW w;
    defs_wn(&w, 0, 0, 23, 80, WN_SINGLE);
    set_wn(&w);
    mv_csr(3, 4, &w);
    csr_hide();
    EXPECT_FALSE(pc_cursor_visible());
    // Hiding is not counted: after two calls a single csr_show brings the cursor back.
    csr_hide();
    csr_show();
    EXPECT_TRUE(pc_cursor_visible());
    EXPECT_EQ(pc_vid().crow, 4);
    EXPECT_EQ(pc_vid().ccol, 5);
    csr_hide();
    // A move made while the cursor is hidden is remembered: inside position 5, 6 becomes screen
    // position 6, 7.
    mv_csr(5, 6, &w);
    csr_show();
    EXPECT_EQ(pc_vid().crow, 6);
    EXPECT_EQ(pc_vid().ccol, 7);
}

}  // namespace

// Scrolling windows of several widths and places over a screen whose every
// cell differs, against a cell-by-cell model: only the window's inside moves,
// the cells beside it stay, whatever its width.
struct ScrollCase {
    // n is the number of rows to scroll, and border a flag for a single border.
    int row, col, rows, cols, n, dir, border;
};

TEST_F(KitTest, ScrollMovesOnlyTheInsideOfTheWindow) {
    const ScrollCase cases[] = {
        {0, 0, 23, 80, 1, WN_UP, 0},  {0, 0, 23, 80, 3, WN_DOWN, 0},
        {2, 5, 15, 70, 1, WN_UP, 0},  {2, 5, 15, 70, 2, WN_DOWN, 0},
        {4, 30, 10, 20, 1, WN_UP, 0}, {4, 30, 10, 20, 1, WN_DOWN, 0},
        {0, 0, 25, 80, 1, WN_UP, 0},  {10, 1, 12, 78, 11, WN_UP, 0},
        {0, 0, 23, 80, 1, WN_UP, 1},  {2, 5, 15, 70, 2, WN_DOWN, 1},
        {4, 30, 10, 20, 1, WN_UP, 1},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + "+" + std::to_string(c.cols) + " n " +
                     std::to_string(c.n) + (c.dir == WN_UP ? " up" : " down"));
        WINDOW w;
        defs_wn(&w, c.row, c.col, c.rows, c.cols, c.border ? WN_SINGLE : WN_NOBORDER);
        // Clears all options, saving included, so unset_wn puts nothing back; the pattern is laid
        // anew for each case.
        w.opts = 0;
        w.attr = 0x2A;
        ASSERT_EQ(set_wn(&w), 1);
        // v refers to the live screen, while want below is a copy. The model must be built before
        // mv_rws runs, since it reads its source cells from v.
        Video& v = pc_vid();
        for (int r = 0; r < kRows; ++r)
            for (int k = 0; k < kCols; ++k) {
                // Painted after set_wn, so the pattern covers the border cells as well, and a
                // stray write there would show. The attribute values run past 255 and keep their
                // low 8 bits.
                v.ch[r][k] = static_cast<uint8_t>(r * 7 + k);
                v.at[r][k] = static_cast<uint8_t>(r * 3 + k * 5);
            }
        Video want = v;
        int b = c.border ? 1 : 0;
        // For the bordered window of 15 x 70 at 2, 5 this gives top 3, left 6 and an inside of 13
        // x 68.
        int top = c.row + b, left = c.col + b, in_rows = c.rows - 2 * b, in_cols = c.cols - 2 * b;
        for (int i = 0; i < in_rows; ++i) {
            // src is the inside row whose cells end up in row i. Scrolling up by 1, row 0 takes
            // row 1, and the last row finds src equal to in_rows and is blank.
            int src = c.dir == WN_UP ? i + c.n : i - c.n;
            for (int k = left; k < left + in_cols; ++k) {
                bool blank = src < 0 || src >= in_rows;
                want.ch[top + i][k] = blank ? ' ' : v.ch[top + src][k];
                want.at[top + i][k] = blank ? 0x2A : v.at[top + src][k];
            }
        }
        mv_rws(c.n, c.dir, &w);
        EXPECT_EQ(std::memcmp(v.ch, want.ch, sizeof v.ch), 0);
        EXPECT_EQ(std::memcmp(v.at, want.at, sizeof v.at), 0);
        unset_wn(&w);
    }
}

// A run written with v_run against the same bytes through v_ch, from
// several columns and with the cursor past the last row.
TEST_F(RxWindow, RunWritesAsCharactersDo) {
    const std::string text = "The quick brown fox jumps over the lazy dog 0123456789 ~!";
    // The start 20, 77 leaves room for one character. 21, 0 is the state after a full last row, so
    // the first character has to scroll the window.
    const int starts[][2] = {{0, 0}, {3, 40}, {20, 70}, {20, 77}, {21, 0}};
    w.opts |= WN_HWCSR;
    for (const auto& at0 : starts) {
        SCOPED_TRACE(std::to_string(at0[0]) + "," + std::to_string(at0[1]));
        cl_wn(&w);
        w.crow = at0[0];
        w.ccol = at0[1];
        int k =
            v_run(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), &w);
        // The text has 57 characters. From 3, 40 only 38 fit, from 20, 70 only 8. Past the last
        // row the run begins in column 0 of the scrolled row, and all 57 fit.
        int expect = std::min<int>(static_cast<int>(text.size()), 78 - (at0[0] >= 21 ? 0 : at0[1]));
        EXPECT_EQ(k, expect) << "up to the end of the row";
        Video by_run = pc_vid();
        int row = w.crow, col = w.ccol;
        // Back to the same blank window and cursor, so that both ways of writing start alike.
        cl_wn(&w);
        w.crow = at0[0];
        w.ccol = at0[1];
        // Only the k characters that v_run took are written again, since it stops at the end of
        // the row and v_ch would wrap.
        for (int i = 0; i < k; ++i) v_ch(static_cast<uint8_t>(text[static_cast<size_t>(i)]), &w);
        EXPECT_EQ(std::memcmp(by_run.ch, pc_vid().ch, sizeof by_run.ch), 0);
        EXPECT_EQ(std::memcmp(by_run.at, pc_vid().at, sizeof by_run.at), 0);
        EXPECT_EQ(row, w.crow);
        EXPECT_EQ(col, w.ccol);
        EXPECT_EQ(by_run.crow, pc_vid().crow) << "the hardware cursor follows";
        EXPECT_EQ(by_run.ccol, pc_vid().ccol);
    }
}
