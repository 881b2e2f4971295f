/*
 * Checks how a line buffer is shown in a window and moved over with keys. pl_mfwn places the view,
 * v_mf draws it, k_vcom applies one scan code, and vs_mf runs a whole viewer until its leaving
 * key. The state they share is mf->top and mf->left, the line and column at the window's top left,
 * and w.crow and w.ccol, the cursor inside the window. Line -1 is the top marker and line count is
 * the bottom marker, so both can be scrolled to like text.
 */
#include "screen.h"

namespace {

using wtest::KitTest;
using wtest::Snapshot;

MFILE* numbered(int n, int cap, int width) {
    MFILE* mf = mf_def(nullptr, cap, width);
    for (int i = 0; i < n; ++i) mf_rwrpl(("line " + std::to_string(i)).c_str(), i, mf);
    return mf;
}

// s must not be longer than n: the unsigned subtraction would wrap to a huge length.
std::string padded(const std::string& s, size_t n) {
    return s + std::string(n - s.size(), ' ');
}

// The recall window: rows 0-24, a single border, 23 inside rows of 78.
class Recall : public KitTest {
   protected:
    WINDOW w;
    // Made by fill and freed in TearDown. A test calls fill once, since a second call would lose
    // the first buffer.
    MFILE* mf = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        defs_wn(&w, 0, 0, 25, 80, WN_SINGLE);
        title_wn(&w, " Recall        F1/Save   F7/Clear Buffer         ESC/Return ", 1);
    }
    void TearDown() override {
        free_mem(mf);
        KitTest::TearDown();
    }
    void fill(int n) {
        // Lines may be 80 wide while the inside is 78, which leaves 2 columns to scroll sideways.
        mf = numbered(n, 200, 80);
        w.mf = mf;
    }
    std::string row(int r) { return scr_text(1 + r, 1, 78); }
};

TEST_F(Recall, FewLinesShowBothMarkers) {
    fill(5);
    // 5 - 20 asks for line -15, which is held at -1: the top marker on row 0, the text on rows 1
    // to 5, the bottom marker on row 6.
    pl_mfwn(mf->count - 20, 0, &w);
    ASSERT_EQ(v_mf(&w), 0);
    EXPECT_EQ(w.shown, 1) << "the display opens the window";
    EXPECT_EQ(row(0), padded("###-top-###", 78));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row(1 + i), padded("line " + std::to_string(i), 78));
    EXPECT_EQ(row(6), padded("###-bottom-###", 78));
    for (int r = 7; r < 23; ++r) EXPECT_EQ(row(r), std::string(78, ' ')) << r;
    // The centred title: 60 characters in 80 columns start at column 10.
    EXPECT_EQ(scr_text(0, 10, 8), " Recall ");
}

TEST_F(Recall, ManyLinesShowTheNewestTwentyThenTheBottomMarker) {
    fill(30);
    pl_mfwn(mf->count - 20, 0, &w);
    ASSERT_EQ(v_mf(&w), 0);
    EXPECT_EQ(row(0), padded("line 10", 78));
    EXPECT_EQ(row(19), padded("line 29", 78));
    EXPECT_EQ(row(20), padded("###-bottom-###", 78));
    EXPECT_EQ(row(21), std::string(78, ' '));
}

TEST_F(Recall, EmptyBufferShowsTheMarkersAlone) {
    fill(0);
    pl_mfwn(-20, 0, &w);
    ASSERT_EQ(v_mf(&w), 0);
    EXPECT_EQ(row(0), padded("###-top-###", 78));
    EXPECT_EQ(row(1), padded("###-bottom-###", 78));
}

TEST_F(Recall, CursorMovesFirstAndTheViewOnlyWhenItWouldLeave) {
    fill(40);
    pl_mfwn(10, 0, &w);
    v_mf(&w);
    // k_vcom returns 1 when the view moved and 0 when only the cursor moved or nothing could. Scan
    // code 80 is Down, 72 is Up.
    EXPECT_EQ(k_vcom(80, 22, &w), 0) << "Down 22 times stays in the window";
    EXPECT_EQ(w.crow, 22);
    EXPECT_EQ(pc_vid().crow, 23) << "the hardware cursor follows";
    EXPECT_EQ(k_vcom(80, 1, &w), 1);
    EXPECT_EQ(mf->top, 11);
    EXPECT_EQ(k_vcom(80, 50, &w), 1);
    EXPECT_EQ(mf->top + w.crow, 40) << "the bottom marker is the last line to reach";
    EXPECT_EQ(k_vcom(80, 1, &w), 0);
    EXPECT_EQ(k_vcom(72, 1, &w), 0);
    EXPECT_EQ(w.crow, 21);
    int top = mf->top;
    // With the cursor on row 0, the next Up has to move the view.
    mv_cs(0, 0, &w);
    EXPECT_EQ(k_vcom(72, 1, &w), 1) << "Up at the top row scrolls";
    EXPECT_EQ(mf->top, top - 1);
}

TEST_F(Recall, ScrollKeysByTable) {
    fill(100);
    struct Step {
        int scan;
        int top, left, crow, ccol;
        int changed;
    } steps[] = {
        {81, 23, 0, 0, 0, 1},    // PgDn: a page of 23
        {118, 68, 0, 0, 0, 1},   // Ctrl-PgDn: 45 lines
        {79, 78, 0, 22, 0, 1},   // End: the bottom marker on the last row
        {73, 55, 0, 22, 0, 1},   // PgUp
        {132, 10, 0, 22, 0, 1},  // Ctrl-PgUp
        {71, -1, 0, 0, 0, 1},    // Home: the top marker in view
        {116, -1, 0, 0, 45, 0},  // Ctrl-Right: 45 columns, still in view
        {116, -1, 2, 0, 77, 1},  // and on to the last column of the 80
        {75, -1, 2, 0, 76, 0},   // Left
        {115, -1, 2, 0, 31, 0},  // Ctrl-Left
    };
    pl_mfwn(0, 0, &w);
    v_mf(&w);
    for (const Step& s : steps) {
        EXPECT_EQ(k_vcom(s.scan, 1, &w), s.changed) << s.scan;
        EXPECT_EQ(mf->top, s.top) << s.scan;
        EXPECT_EQ(mf->left, s.left) << s.scan;
        EXPECT_EQ(w.crow, s.crow) << s.scan;
        EXPECT_EQ(w.ccol, s.ccol) << s.scan;
    }
    v_mf(&w);
    // The view is still 2 columns to the right, yet the marker is drawn from its first character.
    EXPECT_EQ(row(0), padded("###-top-###", 78));
}

TEST_F(Recall, OtherKeysRingTheBellAndLeaveTheView) {
    fill(30);
    pl_mfwn(10, 0, &w);
    v_mf(&w);
    for (int scan : {59, 65, 30}) {
        int bells = host->bells;
        EXPECT_EQ(k_vcom(scan, 1, &w), 0);
        EXPECT_EQ(host->bells, bells + 1) << scan;
        EXPECT_EQ(mf->top, 10);
    }
}

TEST_F(Recall, ViewStartsBeyondTheTextAfterClearing) {
    fill(30);
    pl_mfwn(10, 0, &w);
    v_mf(&w);
    mf_clr(mf);
    cl_wn(&w);
    pl_mfwn(0, 0, &w);
    v_mf(&w);
    EXPECT_EQ(row(0), padded("###-bottom-###", 78));
    EXPECT_EQ(row(1), std::string(78, ' '));
}

// The help window: rows 0-9, columns 38-79, 8 inside rows of 40.
class Help : public KitTest {
   protected:
    WINDOW w;
    MFILE* mf = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        defs_wn(&w, 0, 38, 10, 42, WN_DOUBLE);
        w.attr = w.battr = 0x05;
        title_wn(&w, " Help File - press ESC to leave ", 0);
        mf = numbered(20, 80, 80);
        mf_rwrpl((std::string("wide ") + std::string(95, 'w')).c_str(), 3, mf);
    }
    void TearDown() override {
        free_mem(mf);
        KitTest::TearDown();
    }
    static std::string shot_row(const Snapshot& s, int r) {
        return cells_text(s.ch, 1 + r, 39, 40);
    }
};

TEST_F(Help, ViewerScrollsBothWaysAndRemovesItselfOnEsc) {
    paint_screen();
    Video before = pc_vid();
    // Snapshot i is taken just before key i is handed over, so it shows the effect of the i keys
    // before it: s[2] follows two Downs, s[3] the Right, and s[6] the three Ups that take top from
    // 2 to -1.
    keys({wtest::kDown, wtest::kDown, wtest::kRight, wtest::kUp, wtest::kUp, wtest::kUp, wtest::kF1,
          wtest::kEsc});
    EXPECT_EQ(vs_mf(K_ESC, &w, mf), 0);
    const auto& s = host->shots;
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(shot_row(s[0], 0), padded("line 0", 40)) << "starts at the first line";
    EXPECT_EQ(shot_row(s[2], 0), padded("line 2", 40));
    EXPECT_EQ(shot_row(s[2], 1), "wide " + std::string(35, 'w'));
    EXPECT_EQ(shot_row(s[3], 1), "ide " + std::string(36, 'w')) << "one column right";
    EXPECT_EQ(shot_row(s[6], 0), padded("###-top-###", 40));
    // Text lines are shifted by the one column to the right; the marker above is not.
    EXPECT_EQ(shot_row(s[6], 1), padded("ine 0", 40));
    EXPECT_EQ(host->bells, 0) << "other keys are ignored quietly";
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0) << "screen put back";
    EXPECT_EQ(w.shown, 0);
}

TEST_F(Help, EndShowsTheBottomMarkerAndRightStopsAtTheWidestLine) {
    // End leaves top at 20 - 7 = 13. Two Ctrl-Rights ask for 90 columns, but left stops at 80 -
    // 40.
    keys({wtest::kEnd, wtest::ext_key(116), wtest::ext_key(116), wtest::kEsc});
    vs_mf(K_ESC, &w, mf);
    const auto& s = host->shots;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(shot_row(s[1], 7), padded("###-bottom-###", 40));
    EXPECT_EQ(shot_row(s[1], 6), padded("line 19", 40));
    EXPECT_EQ(mf->left, 40) << "80 columns shown 40 at a time";
}

TEST_F(Help, CtrlBreakLeavesTheViewerAndStaysWaiting) {
    keys({0});
    EXPECT_EQ(vs_mf(K_ESC, &w, mf), 0);
    // Starts at 1 so that the 0 below must have been read from the keyboard buffer.
    uint16_t word = 1;
    ASSERT_TRUE(kbd_peek(&word));
    EXPECT_EQ(word, 0);
}

}  // namespace
