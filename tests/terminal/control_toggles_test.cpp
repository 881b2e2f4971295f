// The toggle menu, driven by keys as the operator presses them.
#include "control_fixture.h"

namespace {

using namespace control_test;

// Keys are queued first and the menu is run afterwards, so a test must queue everything the menu
// will read, including the ESC or Exit that closes it, before it calls run().
class TogglesTest : public Terminal {
   protected:
    void TearDown() override {
        // Some tests leave the screen split through ss_toggle(). Clearing the flag here also
        // covers a test that stopped early at a failed ASSERT.
        split_on = 0;
        Terminal::TearDown();
    }
    // Presses the keys that choose item n from the top of the menu.
    static void choose(int n) {
        // Home makes the count independent of where an earlier choice left the bar: item 3 is
        // Home, Down, Down, Enter.
        press({K_HOME});
        for (int i = 1; i < n; ++i) press({K_DOWN});
        press({K_CR});
    }
    static void run() { toggles(&tx_wn, &rx_wn); }
};

TEST_F(TogglesTest, SwitchesFlip) {
    const struct {
        int item;
        int16_t* flag;
    } cases[] = {{1, &cfg.rx_hilite}, {3, &cfg.sound},     {4, &cfg.alert1_on},
                 {6, &cfg.alert2_on}, {8, &cfg.alert3_on}, {12, &cfg.timer_on}};
    for (auto c : cases) {
        *c.flag = 0;
        // Three choices in one run take the flag 0, 1, 0, 1, which shows both directions of the
        // flip and that the menu stays open after each choice.
        choose(c.item);
        choose(c.item);
        choose(c.item);
        press({K_ESC});
        run();
        EXPECT_EQ(*c.flag, 1) << "item " << c.item;
        // Any value other than 1 counts as off and becomes 1.
        *c.flag = 5;
        choose(c.item);
        press({K_ESC});
        run();
        EXPECT_EQ(*c.flag, 1) << "item " << c.item;
    }
}

TEST_F(TogglesTest, SplitModeCyclesAndClearsTheTransmitWindow) {
    cfg.split_mode = 2;
    ss_toggle();
    v_st("half a line", &tx_wn);
    const int16_t modes[] = {3, 1, 2};
    for (int16_t want : modes) {
        choose(2);
        press({K_ESC});
        run();
        EXPECT_EQ(cfg.split_mode, want);
    }
    // Row 13, columns 1-11, is where the 11 characters of "half a line" stood. The cursor must
    // return to 0,0 as well, or later text would start in mid-line.
    EXPECT_EQ(scr_text(13, 1, 11), "           ");
    EXPECT_EQ(tx_wn.crow, 0);
    EXPECT_EQ(tx_wn.ccol, 0);
}

TEST_F(TogglesTest, StampModeFlipsBetweenOneAndTwo) {
    // From 0, which is neither mode, the item lands on 1, so only a stored 1 leads to 2.
    const struct { int16_t from, to; } cases[] = {{1, 2}, {2, 1}, {0, 1}};
    for (auto c : cases) {
        cfg.stamp_mode = c.from;
        choose(10);
        press({K_ESC});
        run();
        EXPECT_EQ(cfg.stamp_mode, c.to);
    }
}

TEST_F(TogglesTest, WordWrapPointIsCutAt256) {
    const struct {
        const char* typed;
        int16_t want;
    } cases[] = {{"300", 256}, {"257", 256}, {"256", 256}, {"60", 60}, {"0", 0}, {"-5", 0}};
    for (auto c : cases) {
        // 77 is none of the expected results, so an entry that was not stored would show. Typing
        // replaces the offered figure: "60" gives 60, not a mixture with 77.
        cfg.wrap_col = 77;
        choose(14);
        type(c.typed);
        press({K_CR, K_ESC});
        run();
        EXPECT_EQ(cfg.wrap_col, c.want) << c.typed;
    }
}

TEST_F(TogglesTest, TimerMinutesTakeAnyValue) {
    choose(13);
    type("1");
    press({K_CR, K_ESC});
    run();
    EXPECT_EQ(cfg.timer_min, 1);
}

// No clamp here: a timer of 0 minutes blanks at the first idle pass after a key.
TEST_F(TogglesTest, TimerOfNoMinutesBlanksAtTheNextIdlePass) {
    cfg.timer_on = 1;
    choose(13);
    type("0");
    press({K_CR, K_ESC});
    run();
    ASSERT_EQ(cfg.timer_min, 0);
    pc_set_local_time({2026, 3, 4, 10, 17, 0, 0});
    // proc_key() needs a key waiting; handling it sets the blanking minute to the current minute
    // plus timer_min, here 17 + 0. The clock already stands at that minute, so the next
    // idle_check() blanks the screen.
    press({K_LEFT});
    proc_key(&tx_wn, &rx_wn);
    EXPECT_EQ(blank_min, 17);
    EXPECT_EQ(scr_shown, 1);
    idle_check();
    EXPECT_EQ(scr_shown, 0);
    scr_wake();
}

TEST_F(TogglesTest, SplitRowChangesOnlyWhileJoined) {
    choose(11);
    type("8");
    press({K_CR, K_ESC});
    run();
    EXPECT_EQ(cfg.split_row, 8);
    ss_toggle();
    // While split the entry does not open, so the figures are menu keys.
    choose(11);
    press({K_ESC});
    run();
    EXPECT_EQ(cfg.split_row, 8);
    // An empty queue shows that the menu itself consumed the single ESC, with no entry field
    // opened to take it.
    EXPECT_EQ(kbd_count(), 0);
}

TEST_F(TogglesTest, AlertTextsAreEnteredAndCutToTheirCapacity) {
    choose(7);
    type("NEW ALERT");
    press({K_CR, K_ESC});
    run();
    EXPECT_STREQ(cfg.alert2_text, "NEW ALERT");
    std::strcpy(cfg.alert3_text, "old");
    choose(9);
    // End keeps the offered text, so typing appends to it. Of the 70 characters typed, 56 fit
    // after "old", making 59, and the other 14 are dropped.
    press({K_END});
    type(std::string(70, 'x').c_str());
    press({K_CR, K_ESC});
    run();
    EXPECT_EQ(std::string(cfg.alert3_text), "old" + std::string(56, 'x'));
    EXPECT_EQ(cfg.alert3_text[kIniText], 0);
}

TEST_F(TogglesTest, ReservedItemsAndExit) {
    cfg.sound = 0;
    // Items 15 and 19 do nothing and leave the menu open, otherwise the keys for item 20 would
    // remain in the queue. Item 20 closes it without an ESC.
    choose(15);
    choose(19);
    choose(20);
    // Keys after Exit are not the menu's.
    press({'z'});
    run();
    EXPECT_EQ(cfg.sound, 0);
    ASSERT_EQ(kbd_count(), 1);
    EXPECT_EQ(ki(), 'z');
}

TEST_F(TogglesTest, MenuPutsBackTheScreen) {
    std::vector<std::string> before;
    // Rows 5-11 are saved as text only, so the comparison after the run does not cover their
    // colours.
    for (int r = 5; r <= 11; ++r) before.push_back(scr_text(r));
    choose(1);
    press({K_ESC});
    run();
    for (int r = 5; r <= 11; ++r) EXPECT_EQ(scr_text(r), before[r - 5]) << "row " << r;
}

}  // namespace
