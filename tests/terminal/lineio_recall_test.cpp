// The recall buffer: its capacity, the recall window and its save and clear
// keys, with recall.tlr written into a temporary directory.
#include "lineio_fixture.h"

namespace lineio_test {
namespace {

// recall.tlr is written under a relative name, so each test runs inside the fixture's temporary
// directory. The working directory belongs to the whole process, which is why TearDown has to
// restore it.
class LineRecall : public LineTest {
   protected:
    char old_dir[4096] = "";

    void SetUp() override {
        LineTest::SetUp();
        ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        defs_wn(&rc_wn, 0, 0, 25, 80, WN_SINGLE);
        rc_wn.attr = 0x1F;
        rc_wn.mf = rc_mf;
    }

    void TearDown() override {
        unset_wn(&rc_wn);
        rc_wn.mf = nullptr;
        EXPECT_EQ(chdir(old_dir), 0);
        LineTest::TearDown();
    }

    void lines(int n) {
        for (int i = 1; i <= n; ++i) rx_feed("line " + std::to_string(i) + "\r");
    }

    // Runs the recall window over the keys given, ESC last.
    void recall_keys(std::initializer_list<uint16_t> words) {
        // do_recall does not return until the view ends, so the keys are all queued beforehand.
        // 0x011B is ESC with its scan code.
        for (uint16_t w : words) kbd_push(w);
        kbd_push(0x011B);
        do_recall();
    }

    std::string saved() { return slurp(dir + "/recall.tlr"); }
};

// Keyboard words of function keys: the scan code in the high byte and zero in the low one.
constexpr uint16_t kF1 = 0x3B00;
constexpr uint16_t kF7 = 0x4100;

TEST_F(LineRecall, FullBufferDropsItsOldestLine) {
    // The old buffer is gone after this, so mf_ and rc_mf must both be moved to the new one, which
    // holds three lines.
    free_mem(mf_);
    mf_ = mf_def(nullptr, 3, kRcWidth);
    rc_mf = mf_;
    lines(4);
    ASSERT_EQ(rc_mf->count, 3);
    EXPECT_EQ(mf_line(0), "line 2");
    EXPECT_EQ(mf_line(1), "line 3");
    EXPECT_EQ(mf_line(2), "line 4");
}

TEST_F(LineRecall, AddLineCutsAtTheWidthAndKeepsEmptyLines) {
    EXPECT_EQ(add_line(std::string(100, 'k').c_str(), rc_mf), 1);
    EXPECT_EQ(add_line("", rc_mf), 1);
    EXPECT_EQ(mf_line(0), std::string(kRcWidth, 'k'));
    EXPECT_EQ(mf_line(1), "");
    EXPECT_EQ(add_line("lost", nullptr), 0);
}

TEST_F(LineRecall, ReceivedAndTypedCharactersShownTogetherFormOneLine) {
    open_line();
    show_split(1);
    rx_feed("rx ");
    type("tx ");
    rx_feed("more\r");
    EXPECT_EQ(mf_line(0), "rx tx more");
}

TEST_F(LineRecall, SavingTwiceAppendsTheBufferTwice) {
    lines(2);
    // The x keeps the two F1 presses apart: F1 words that follow each other directly count as one
    // held key and would save once.
    recall_keys({kF1, 'x', kF1});
    EXPECT_EQ(saved(), "line 1\r\nline 2\r\nline 1\r\nline 2\r\n");
    EXPECT_EQ(kbd_count(), 0);
}

TEST_F(LineRecall, HeldKeyCountsOnce) {
    lines(2);
    recall_keys({kF1, kF1, kF1});
    EXPECT_EQ(saved(), "line 1\r\nline 2\r\n");
}

TEST_F(LineRecall, ClearThenSaveCreatesAnEmptyFile) {
    lines(2);
    recall_keys({kF7, kF1});
    EXPECT_EQ(rc_mf->count, 0);
    EXPECT_EQ(saved(), "");
}

TEST_F(LineRecall, WindowShowsTheEndMarkersAroundAShortBuffer) {
    lines(3);
    cls();
    v_plst(0, 0, "under the window", &wn_full);
    Snap s = during([&] { do_recall(); });
    ASSERT_TRUE(s.taken);
    EXPECT_NE(s.row(0).find(" Recall        F1/Save   F7/Clear Buffer         ESC/Return "),
              std::string::npos);
    EXPECT_EQ(s.row(1, 1, 11), "###-top-###");
    EXPECT_EQ(s.row(2, 1, 6), "line 1");
    EXPECT_EQ(s.row(4, 1, 6), "line 3");
    EXPECT_EQ(s.row(5, 1, 14), "###-bottom-###");
    EXPECT_EQ(scr_text(0, 0, 16), "under the window") << "the screen underneath is back";
}

TEST_F(LineRecall, WindowShowsTheNewestTwentyLines) {
    lines(25);
    Snap s = during([&] { do_recall(); });
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.row(1, 1, 6), "line 6");
    EXPECT_EQ(s.row(20, 1, 7), "line 25");
    EXPECT_EQ(s.row(21, 1, 14), "###-bottom-###");
}

TEST_F(LineRecall, ScrollKeysMoveTheView) {
    lines(25);
    // Home goes to the top marker; the view then shows the first lines.
    Snap s = during([&] {
        // No ESC is queued behind Home, so the view is still waiting when the picture is taken.
        kbd_push(0x4700);
        do_recall();
    });
    ASSERT_TRUE(s.taken);
    EXPECT_EQ(s.row(1, 1, 11), "###-top-###");
    EXPECT_EQ(s.row(2, 1, 6), "line 1");
}

TEST_F(LineRecall, CtrlBreakEndsTheViewAndStaysForTheMainLoop) {
    lines(2);
    // A zero word is what Ctrl-Break leaves in the keyboard buffer. do_recall must stop on it
    // without removing it, so that its caller can see it too.
    kbd_push(0);
    do_recall();
    uint16_t word = 1;
    ASSERT_TRUE(kbd_peek(&word));
    EXPECT_EQ(word, 0);
    EXPECT_FALSE(rc_wn.shown);
}

}  // namespace
}  // namespace lineio_test
