/*
 * Checks how windows are defined, shown, moved and taken off the screen. defs_wn fills a WINDOW
 * without drawing; options, colours and title are then set in it, and set_wn checks the place,
 * saves the cells underneath, draws border and blank inside, and sets shown. unset_wn puts the
 * saved cells back. Many tests paint the screen with a pattern and keep a copy of the video
 * memory, so that a wrongly touched character shows up in a comparison. The last ones cover
 * colours, clearing and the video mode.
 */
#include "screen.h"

namespace {

using wtest::KitTest;

// The characters of one border style: horizontal, vertical, then the corners clockwise from the
// top left.
struct BorderCase {
    int style;
    uint8_t h, v, tl, tr, br, bl;
};

class Borders : public KitTest, public ::testing::WithParamInterface<BorderCase> {};

TEST_P(Borders, CornersAndEdgesInTheBorderAttribute) {
    const BorderCase& b = GetParam();
    WINDOW w;
    // 3 rows of 25 at row 4, column 50: rows 4 to 6, columns 50 to 74.
    defs_wn(&w, 4, 50, 3, 25, b.style);
    // Two different attributes, so that border cells and inside cells can be told apart.
    w.attr = 0x04;
    w.battr = 0x06;
    ASSERT_EQ(set_wn(&w), 1);
    EXPECT_EQ(ch(4, 50), b.tl);
    EXPECT_EQ(ch(4, 74), b.tr);
    EXPECT_EQ(ch(6, 74), b.br);
    EXPECT_EQ(ch(6, 50), b.bl);
    EXPECT_EQ(ch(4, 51), b.h);
    EXPECT_EQ(ch(6, 73), b.h);
    EXPECT_EQ(ch(5, 50), b.v);
    EXPECT_EQ(ch(5, 74), b.v);
    EXPECT_EQ(at(4, 50), 0x06);
    EXPECT_EQ(at(5, 74), 0x06);
    // The inside is blank in the text attribute.
    EXPECT_EQ(scr_text(5, 51, 23), std::string(23, ' '));
    EXPECT_EQ(at(5, 51), 0x04);
    EXPECT_EQ(at(5, 73), 0x04);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, Borders,
    ::testing::Values(BorderCase{WN_SINGLE, 0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0},
                      BorderCase{WN_DOUBLE, 0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8}));

TEST_F(KitTest, NoBorderUsesTheWholeRectangleForText) {
    WINDOW w;
    defs_wn(&w, 23, 0, 2, 80, WN_NOBORDER);
    w.attr = 0x1E;
    ASSERT_EQ(set_wn(&w), 1);
    EXPECT_EQ(wn_in_rows(&w), 2);
    EXPECT_EQ(wn_in_cols(&w), 80);
    v_plst(0, 0, "X", &w);
    EXPECT_EQ(ch(23, 0), 'X');
    // The last cell of the screen is inside the window, since no border takes it.
    EXPECT_EQ(at(24, 79), 0x1E);
}

TEST_F(KitTest, TitleStartsAtTheThirdColumnCutToWidthLessFour) {
    // start counts from the window's left edge, border included. A title of 33 characters in 20
    // columns is cut to 16. Centred, "ABCD" starts at (20 - 4) / 2 = 8, and ten digits in 10
    // columns are cut to 6 and start at 2.
    struct Case {
        const char* title;
        int centre;
        int cols;
        int start;
        const char* shown;
    } cases[] = {
        {" Exit Window ", 0, 25, 2, " Exit Window "},
        {"ERROR WINDOW - press ESC to cont.", 0, 20, 2, "ERROR WINDOW - p"},
        {"ABCD", 1, 20, 8, "ABCD"},
        {"0123456789", 1, 10, 2, "012345"},
    };
    for (const Case& c : cases) {
        cls();
        WINDOW w;
        defs_wn(&w, 2, 10, 5, c.cols, WN_DOUBLE);
        w.battr = 0x03;
        title_wn(&w, c.title, c.centre);
        ASSERT_EQ(set_wn(&w), 1);
        std::string shown = c.shown;
        int len = static_cast<int>(shown.size());
        EXPECT_EQ(scr_text(2, 10 + c.start, len), shown) << c.title;
        EXPECT_EQ(at(2, 10 + c.start), 0x03);
        EXPECT_EQ(ch(2, 10 + c.start - 1), 0xCD) << "border before the title, " << c.title;
        EXPECT_EQ(ch(2, 10 + c.start + len), c.start + len == c.cols - 1 ? 0xBB : 0xCD)
            << "title cut at width less 4, " << c.title;
        unset_wn(&w);
    }
}

TEST_F(KitTest, MinusOneCentresTheWindow) {
    WINDOW w;
    defs_wn(&w, -1, -1, 5, 40, WN_SINGLE);
    // (25 - 5) / 2 and (80 - 40) / 2, already worked out by defs_wn before the window is shown.
    EXPECT_EQ(w.row, 10);
    EXPECT_EQ(w.col, 20);
}

TEST_F(KitTest, MarginKeepsABlankColumnEachSide) {
    WINDOW w;
    defs_wn(&w, 5, 25, 14, 30, WN_DOUBLE);
    w.opts |= WN_MARGIN;
    w.attr = 0x06;
    ASSERT_EQ(set_wn(&w), 1);
    // 30 columns less 2 for the border and 2 for the margin.
    EXPECT_EQ(wn_in_cols(&w), 26);
    // Longer than the 26 columns, so that the text runs up to the right margin, which must stay
    // blank.
    v_plst(0, 0, std::string(30, '#').c_str(), &w);
    EXPECT_EQ(ch(6, 26), ' ');
    EXPECT_EQ(ch(6, 27), '#');
    EXPECT_EQ(ch(6, 52), '#');
    EXPECT_EQ(ch(6, 53), ' ');
    EXPECT_EQ(ch(6, 54), 0xBA);
    // The about screen's lines, centred on the inside.
    v_plst(1, -1, "TALVORN II", &w);
    // Column -1 centres the text: (26 - 10) / 2 = 8 columns from the inside's left edge at 27.
    EXPECT_EQ(scr_text(7, 27 + 8, 10), "TALVORN II");
}

TEST_F(KitTest, RemovingPutsBackWhatTheWindowCovered) {
    paint_screen();
    Video before = pc_vid();
    WINDOW w;
    defs_wn(&w, 2, 35, 5, 40, WN_DOUBLE);
    ASSERT_EQ(set_wn(&w), 1);
    v_plst(0, 0, "inside", &w);
    // Makes sure the window did change the screen; otherwise the comparisons after unset_wn would
    // prove nothing.
    EXPECT_NE(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
    unset_wn(&w);
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
    EXPECT_EQ(memcmp(before.at, pc_vid().at, sizeof before.at), 0);
    EXPECT_EQ(w.shown, 0);
}

TEST_F(KitTest, ShowingTwiceKeepsTheFirstSavedArea) {
    paint_screen();
    Video before = pc_vid();
    WINDOW w;
    defs_wn(&w, 23, 0, 2, 80, WN_NOBORDER);
    ASSERT_EQ(set_wn(&w), 1);
    v_plst(0, 0, "labels", &w);
    // Saving the area again here would store the window's own cells, and unset_wn would then put
    // the window back instead of the pattern.
    ASSERT_EQ(set_wn(&w), 1);
    EXPECT_EQ(scr_text(23, 0, 6), "      ") << "showing again clears the inside";
    unset_wn(&w);
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
}

TEST_F(KitTest, NestedWindowsComeOffInReverseOrder) {
    paint_screen();
    Video before = pc_vid();
    WINDOW rx, pop;
    defs_wn(&rx, 0, 0, 23, 80, WN_SINGLE);
    defs_wn(&pop, 2, 35, 5, 40, WN_DOUBLE);
    ASSERT_EQ(set_wn(&rx), 1);
    v_plst(2, 40, "under the pop-up", &rx);
    Video with_rx = pc_vid();
    ASSERT_EQ(set_wn(&pop), 1);
    // The pop-up's saved area holds cells of the window below it. Were rx taken off first,
    // removing the pop-up would bring those cells back.
    unset_wn(&pop);
    EXPECT_EQ(memcmp(with_rx.ch, pc_vid().ch, sizeof with_rx.ch), 0);
    unset_wn(&rx);
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
}

TEST_F(KitTest, WithoutSaveUnderTheScreenKeepsTheWindow) {
    paint_screen();
    WINDOW w;
    defs_wn(&w, 0, 0, 3, 10, WN_SINGLE);
    // defs_wn turns WN_SAVE on, so it has to be cleared between defining and showing.
    w.opts &= ~WN_SAVE;
    ASSERT_EQ(set_wn(&w), 1);
    unset_wn(&w);
    EXPECT_EQ(ch(0, 0), 0xDA);
    EXPECT_EQ(w.shown, 0);
}

TEST_F(KitTest, AWindowOffTheScreenIsNotShown) {
    struct Case {
        // The first case reaches row 25 and the second column 80, each one past the edge. In the
        // third, the border uses both rows.
        int row, col, rows, cols, border;
    } cases[] = {
        {20, 0, 6, 80, WN_SINGLE},  // past the bottom
        {0, 60, 3, 21, WN_SINGLE},  // past the right edge
        {0, 0, 2, 10, WN_SINGLE},   // a border and no inside
    };
    for (const Case& c : cases) {
        paint_screen();
        Video before = pc_vid();
        WINDOW w;
        // defs_wn takes a rectangle that does not fit without complaint; the check comes in
        // set_wn.
        ASSERT_EQ(defs_wn(&w, c.row, c.col, c.rows, c.cols, c.border), 0);
        wn_errno = 0;
        EXPECT_EQ(set_wn(&w), 0);
        EXPECT_EQ(wn_errno, WN_E_FIT);
        EXPECT_EQ(w.shown, 0);
        EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0) << "nothing drawn";
    }
}

TEST_F(KitTest, DefiningDrawsNothingAndClearingAHiddenWindowLeavesTheScreen) {
    paint_screen();
    Video before = pc_vid();
    WINDOW tx;
    defs_wn(&tx, 12, 0, 11, 80, WN_SINGLE);
    // Until set_wn is called, clearing and writing must leave the video memory alone, whatever the
    // window covers.
    mv_cs(3, 4, &tx);
    cl_wn(&tx);
    v_st("typed while put away", &tx);
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
    ASSERT_EQ(set_wn(&tx), 1);
    EXPECT_EQ(wn_in_rows(&tx), 9) << "split_row 12: rows 12 to 22, 9 inside the border";
}

TEST_F(KitTest, MovingAShownWindowRedrawsItAtTheNewPlace) {
    paint_screen();
    Video before = pc_vid();
    WINDOW rx;
    defs_wn(&rx, 0, 0, 23, 80, WN_SINGLE);
    ASSERT_EQ(set_wn(&rx), 1);
    // mod_wn reports success as 0, where set_wn gives 1. Going from 23 rows to 12 puts the bottom
    // border on row 11 and frees rows 12 to 22.
    ASSERT_EQ(mod_wn(0, 0, 12, 80, &rx), 0);
    EXPECT_EQ(ch(11, 0), 0xC0) << "new bottom border";
    EXPECT_EQ(ch(12, 0), before.ch[12][0]) << "uncovered rows put back";
    EXPECT_EQ(ch(22, 79), before.ch[22][79]);
    // The cells saved for the new place must still be the painted ones, not those of the larger
    // window.
    unset_wn(&rx);
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
}

TEST_F(KitTest, ColourIsForegroundPlusSixteenTimesBackground) {
    struct Case {
        // 1 + 16 * 8 = 129, which is 0x81. A foreground of 17 is not cut to 15 but carries into
        // the background: 0x11.
        int fg, bg;
        uint8_t attr;
    } cases[] = {{7, 1, 0x17}, {15, 0, 0x0F}, {1, 8, 0x81}, {17, 0, 0x11}};
    for (const Case& c : cases) {
        color_wn(c.fg, c.bg, &wn_full);
        EXPECT_EQ(wn_full.attr, c.attr) << c.fg << "," << c.bg;
    }
}

TEST_F(KitTest, ClsBlanksTheScreenInSeven) {
    paint_screen();
    cls();
    for (int r = 0; r < kRows; ++r) {
        EXPECT_EQ(scr_text(r, 0, kCols), std::string(kCols, ' '));
        EXPECT_EQ(at(r, 0), 0x07);
        EXPECT_EQ(at(r, 79), 0x07);
    }
}

TEST_F(KitTest, VideoModeIsSetAndReadBack) {
    paint_screen();
    EXPECT_EQ(vid_mode(2), 0);
    EXPECT_EQ(rd_mode(), 2);
    EXPECT_EQ(scr_text(0, 0, 5), "     ") << "a mode change clears the screen";
    EXPECT_EQ(vid_mode(3), 0);
    EXPECT_EQ(rd_mode(), 3);
    // After both mode changes the full-screen window still measures 25 x 80.
    EXPECT_EQ(wn_full.rows, 25);
    EXPECT_EQ(wn_full.cols, 80);
}

}  // namespace
