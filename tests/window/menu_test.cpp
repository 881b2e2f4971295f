/*
 * Drives menu2, which shows the lines of a memory file in a window and returns the number of the
 * picked item, counted from 1, or 0 when nothing is picked. Its arguments after the window are the
 * item count, the item width, the number of columns and the item the bar starts on. Keys are
 * queued before each call, and host->shots holds one screen per key, taken before that key acts.
 * The two fixtures build a window with its memory file attached and free the file after each test.
 */
#include "screen.h"

namespace {

using wtest::KitTest;
using wtest::Snapshot;

// The toggle menu: rows 5-11, columns 45-74, five visible items of 26.
class Toggles : public KitTest {
   protected:
    WINDOW w;
    MFILE* mf = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        mf = mf_def(nullptr, 21, 28);
        // Lines are numbered from 0 in the memory file but from 1 in the text, so the label
        // matches what menu2 returns. Each text is 26 characters long, the item width passed to
        // menu2.
        for (int i = 0; i < 20; ++i) {
            char item[32];
            snprintf(item, sizeof item, "Item %-2d %18s", i + 1, "");
            mf_rwrpl(item, i, mf);
        }
        defs_wn(&w, 5, 45, 7, 30, WN_DOUBLE);
        w.attr = 0x01;
        title_wn(&w, " Toggle Paramaters ", 0);
        w.mf = mf;
    }
    void TearDown() override {
        free_mem(mf);
        KitTest::TearDown();
    }
    // The item text and attribute on visible row r of a snapshot.
    static std::string item(const Snapshot& s, int r) { return cells_text(s.ch, 6 + r, 46, 7); }
    static uint8_t attr(const Snapshot& s, int r) { return s.at[6 + r][46]; }
};

// The bar runs from column 46 to 71, 26 cells, and leaves the rest of the window's inside in its
// own attribute. s[2] is the screen after both Downs, with the bar on the third row and the first
// row back to normal.
TEST_F(Toggles, BarMovesAndEnterPicks) {
    keys({wtest::kDown, wtest::kDown, wtest::kEnter});
    EXPECT_EQ(menu2(&w, 20, 26, 1, 1), 3);
    const auto& s = host->shots;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(item(s[0], 0), "Item 1 ");
    EXPECT_EQ(attr(s[0], 0), 0x10) << "the bar: the window's attribute, nibbles swapped";
    EXPECT_EQ(s[0].at[6][71], 0x10) << "the bar is the item width";
    EXPECT_EQ(s[0].at[6][72], 0x01);
    EXPECT_EQ(attr(s[0], 1), 0x01);
    EXPECT_EQ(attr(s[2], 2), 0x10);
    EXPECT_EQ(attr(s[2], 0), 0x01);
    EXPECT_EQ(cells_text(s[0].ch, 5, 47, 19), " Toggle Paramaters ");
    EXPECT_FALSE(s[0].cursor_on) << "no cursor over a menu";
}

// Six Downs take the bar from item 1 to 7. With five rows visible the list must then start at 7 -
// 5 + 1 = 3. The Up moves only the bar, to item 6 on row 3, because that item is already in view.
TEST_F(Toggles, ListScrollsUnderTheBar) {
    keys({wtest::kDown, wtest::kDown, wtest::kDown, wtest::kDown, wtest::kDown, wtest::kDown,
          wtest::kUp, wtest::kEnter});
    EXPECT_EQ(menu2(&w, 20, 26, 1, 1), 6);
    const auto& s = host->shots;
    EXPECT_EQ(item(s[6], 0), "Item 3 ") << "bar on item 7, the last visible row";
    EXPECT_EQ(item(s[6], 4), "Item 7 ");
    EXPECT_EQ(attr(s[6], 4), 0x10);
    EXPECT_EQ(attr(s[7], 3), 0x10) << "back up one without scrolling";
}

TEST_F(Toggles, KeysByTable) {
    // A page is the five visible rows: PgDn goes from 1 to 6 and PgUp from 8 to 3. Repeated PgDn
    // passes 6, 11 and 16, then stops at 20 and not at 21.
    struct Case {
        std::vector<uint16_t> keys;
        int initial;
        int result;
    } cases[] = {
        {{wtest::kEnter}, 4, 4},  // the bar starts on the initial item
        {{wtest::kEnd, wtest::kEnter}, 1, 20},
        {{wtest::kEnd, wtest::kHome, wtest::kEnter}, 9, 1},
        {{wtest::kPgDn, wtest::kEnter}, 1, 6},
        {{wtest::kPgDn, wtest::kPgDn, wtest::kPgDn, wtest::kPgDn, wtest::kPgDn, wtest::kEnter},
         1,
         20},
        {{wtest::kPgUp, wtest::kEnter}, 8, 3},
        {{wtest::kUp, wtest::kEnter}, 1, 1},      // stops at the first
        {{wtest::kDown, wtest::kEnter}, 20, 20},  // and at the last
        {{wtest::kEsc}, 5, 0},
        {{wtest::kF1, wtest::kLeft, wtest::kEnter}, 2, 2},  // other keys do nothing
        {{wtest::kEnter}, 0, 1},                            // out-of-range initial item
    };
    for (const Case& c : cases) {
        keys(c.keys);
        EXPECT_EQ(menu2(&w, 20, 26, 1, c.initial), c.result) << "initial " << c.initial;
        // menu2 takes down the window it put up, which is why one WINDOW can serve every case.
        EXPECT_EQ(w.shown, 0);
    }
}

TEST_F(Toggles, MenuPutsBackTheScreenAndTheCursor) {
    paint_screen();
    Video before = pc_vid();
    ASSERT_TRUE(pc_cursor_visible());
    keys({wtest::kDown, wtest::kEsc});
    EXPECT_EQ(menu2(&w, 20, 26, 1, 1), 0);
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
    EXPECT_EQ(memcmp(before.at, pc_vid().at, sizeof before.at), 0);
    EXPECT_TRUE(pc_cursor_visible());
}

// The opposite case to a window that menu2 shows itself: one already on the screen when the call
// begins is left there, with its items still drawn.
TEST_F(Toggles, AWindowShownByTheCallerStaysShown) {
    ASSERT_EQ(set_wn(&w), 1);
    keys({wtest::kEnter});
    EXPECT_EQ(menu2(&w, 20, 26, 1, 2), 2);
    EXPECT_EQ(w.shown, 1);
    EXPECT_EQ(ch(6, 46), 'I');
}

// The result is the same 0 that ESC gives. What tells them apart is the break still in the queue,
// which the caller can find there.
TEST_F(Toggles, CtrlBreakGivesZeroAndStaysWaiting) {
    keys({0});
    EXPECT_EQ(menu2(&w, 20, 26, 1, 1), 0);
    EXPECT_EQ(kbd_count(), 1);
}

// The transfer mode menu: seven lines, of which the bar reaches four.
class Modes : public KitTest {
   protected:
    WINDOW w;
    MFILE* mf = nullptr;
    void SetUp() override {
        KitTest::SetUp();
        mf = mf_def(nullptr, 12, 18);
        const char* lines[] = {"1 - ASCII       ", "2 - ASCII w/^Z  ", "3 - Binary      ",
                               "4 - X-Modem     ", "reserved        ", "reserved        ",
                               "reserved        "};
        // All seven lines are loaded, though the tests pass an item count of 4. The window has
        // seven inside rows, so every line is visible at once.
        for (int i = 0; i < 7; ++i) mf_rwrpl(lines[i], i, mf);
        defs_wn(&w, 5, 45, 9, 20, WN_DOUBLE);
        w.attr = 0x01;
        title_wn(&w, "RX File", 0);
        w.mf = mf;
    }
    void TearDown() override {
        free_mem(mf);
        KitTest::TearDown();
    }
};

TEST_F(Modes, TypingAFirstCharacterPicksAtOnce) {
    // No Enter is queued, so the character alone must end the menu. The search covers the loaded
    // lines and not just the four items: r gives 5, the first of three equal lines. A caller must
    // therefore expect a result above the item count it passed.
    struct Case {
        uint16_t key;
        int result;
    } cases[] = {{'3', 3}, {'r', 5}, {'R', 5}, {'4', 4}};
    for (const Case& c : cases) {
        keys({c.key});
        EXPECT_EQ(menu2(&w, 4, 16, 1, 1), c.result) << static_cast<char>(c.key);
    }
}

// Five Downs from item 1 would reach 6, but the bar stops at item 4, on screen row 6 + 3 = 9. The
// line below it is drawn all the same.
TEST_F(Modes, BarReachesOnlyTheItemsButAllLinesShow) {
    keys({wtest::kDown, wtest::kDown, wtest::kDown, wtest::kDown, wtest::kDown, wtest::kEnter});
    EXPECT_EQ(menu2(&w, 4, 16, 1, 1), 4);
    const Snapshot& s = host->shots.back();
    EXPECT_EQ(cells_text(s.ch, 10, 46, 8), "reserved");
    EXPECT_EQ(s.at[9][46], 0x10);
}

// An unmatched character leaves the menu open, so the ESC behind it is needed to end the call.
TEST_F(Modes, ACharacterNoLineStartsWithRingsTheBell) {
    keys({'z', wtest::kEsc});
    EXPECT_EQ(menu2(&w, 4, 16, 1, 1), 0);
    EXPECT_EQ(host->bells, 1);
}

// Two lines begin with the letter L in different case. Both L and l give 2, so the first match
// wins, whatever the case of the key or the line.
TEST_F(KitTest, LettersPickWithoutCaseAmongMenuFileLines) {
    MFILE* mf = mf_def(nullptr, 51, 24);
    const char* lines[] = {"Type a file name", "login sequence", "Logoff", "mail check"};
    for (int i = 0; i < 4; ++i) mf_rwrpl(lines[i], i, mf);
    WINDOW w;
    defs_wn(&w, 3, 40, 10, 27, WN_DOUBLE);
    w.attr = 0x01;
    w.mf = mf;
    struct Case {
        uint16_t key;
        int result;
    } cases[] = {{'L', 2}, {'l', 2}, {'M', 4}, {'t', 1}};
    for (const Case& c : cases) {
        // The count passed is 51, the capacity given to mf_def, while only four lines are loaded.
        // The loaded lines set the real limit, so End stops at 4.
        keys({c.key});
        EXPECT_EQ(menu2(&w, 51, 24, 1, 1), c.result);
    }
    keys({wtest::kEnd, wtest::kEnter});
    EXPECT_EQ(menu2(&w, 51, 24, 1, 1), 4) << "no bar on lines that were not loaded";
    // Empties the file but leaves it attached to the window, so this is a menu with no lines, not
    // one without a memory file.
    mf_clr(mf);
    keys({wtest::kDown, wtest::kEnter});
    EXPECT_EQ(menu2(&w, 51, 24, 1, 1), 0) << "an empty menu picks nothing";
    free_mem(mf);
}

// Items fill a row before the next one starts, with one blank between columns: 6 + 1 + 6 + 1 + 6
// makes the 20 cells compared. Right goes from item 1 to 2, and Down adds the three columns,
// giving 5.
TEST_F(KitTest, ColumnsLayTheItemsSideBySide) {
    MFILE* mf = mf_def(nullptr, 10, 6);
    for (int i = 0; i < 6; ++i) mf_rwrpl(("it " + std::to_string(i + 1)).c_str(), i, mf);
    WINDOW w;
    defs_wn(&w, 0, 0, 4, 30, WN_SINGLE);
    w.mf = mf;
    keys({wtest::kRight, wtest::kDown, wtest::kEnter});
    EXPECT_EQ(menu2(&w, 6, 6, 3, 1), 5);
    const Snapshot& s = host->shots[0];
    EXPECT_EQ(cells_text(s.ch, 1, 1, 20), "it 1   it 2   it 3  ");
    EXPECT_EQ(cells_text(s.ch, 2, 1, 20), "it 4   it 5   it 6  ");
    free_mem(mf);
}

TEST_F(KitTest, MenuWithoutAMemoryFileGivesZero) {
    WINDOW w;
    defs_wn(&w, 3, 40, 10, 27, WN_DOUBLE);
    // Cleared first, so the code checked below can only come from this call. No key is queued
    // either: menu2 has to return without waiting and without showing the window.
    wn_errno = 0;
    EXPECT_EQ(menu2(&w, 5, 10, 1, 1), 0);
    EXPECT_EQ(wn_errno, WN_E_NOTSHOWN);
    EXPECT_EQ(w.shown, 0);
}

}  // namespace
