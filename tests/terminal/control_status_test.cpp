// The status field of the function-key window and the label rows above the keys.
#include "control_fixture.h"

namespace {

using namespace control_test;

using StatusTest = Terminal;

// One row of the table: the five globals that up_status() reads, and the eight characters it must
// leave. Columns 70-73 hold "WAIT" or the log text, 74-75 stay blank, and 76-77 hold the split
// letters.
struct StatusCase {
    int16_t busy, disk, prt, split, mode;
    const char* field;  // screen row 24, columns 70-77
};

TEST_F(StatusTest, FieldFollowsMacroLogsAndSplit) {
    const StatusCase cases[] = {
        {0, 1, 0, 0, 1, "LogF    "},
        {0, 0, 1, 0, 1, "LogP    "},
        {0, 1, 1, 1, 2, "LogB  Ln"},
        {0, 0, 0, 1, 1, "      Ch"},
        {0, 0, 0, 1, 3, "      Bf"},
        {0, 0, 0, 0, 3, "        "},
        {1, 1, 1, 1, 1, "WAIT  Ch"},
        {1, 0, 0, 0, 1, "WAIT    "},
        // "Log " needs a switch of exactly 1; the letter only a non-zero one.
        {0, 2, 0, 0, 1, "   F    "},
        {0, 0, 0, 0, 1, "        "},
    };
    for (const StatusCase& c : cases) {
        // Every row sets all five inputs, so nothing carries over except the screen itself. That
        // is deliberate: the row expecting eight blanks follows one that drew "Bf", so it passes
        // only if the old letters are wiped.
        mac_busy = c.busy;
        cfg.disk_log = c.disk;
        cfg.prt_log = c.prt;
        split_on = c.split;
        cfg.split_mode = c.mode;
        up_status(&fk_wn);
        EXPECT_EQ(scr_text(24, 70, 8), c.field)
            << "busy " << c.busy << " disk " << c.disk << " prt " << c.prt << " split " << c.split
            << " mode " << c.mode;
    }
    split_on = 0;
}

TEST_F(StatusTest, WaitHidesLogLettersAndUnknownModeLeavesSplitColumns) {
    cfg.disk_log = 1;
    split_on = 1;
    cfg.split_mode = 2;
    up_status(&fk_wn);
    ASSERT_EQ(scr_text(24, 70, 8), "LogF  Ln");
    mac_busy = 1;
    // Mode 9 has no letters of its own, so columns 76-77 keep the "Ln" drawn by the first call,
    // while "WAIT" replaces all four characters of "LogF".
    cfg.split_mode = 9;
    up_status(&fk_wn);
    EXPECT_EQ(scr_text(24, 70, 8), "WAIT  Ln");
    split_on = 0;
}

TEST_F(StatusTest, FieldIsWrittenInFunctionKeyAttribute) {
    cfg.prt_log = 1;
    up_status(&fk_wn);
    for (int c = 70; c < 74; ++c) EXPECT_EQ(pc_vid().at[24][c], 0x70) << "column " << c;
}

TEST_F(StatusTest, LevelOneRowsAndLabelAttribute) {
    EXPECT_EQ(scr_text(23),
              "  F1     F2     F3     F4     F5     F6     F7     F8     F9    F10    Status   ");
    EXPECT_EQ(scr_text(24, 0, 70),
              " Help  Return Ctrl-C Stamp   Esc   Sp/Scr MsgSys Macros ReCall Lev# 1 ");
    EXPECT_EQ(pc_vid().at[24][0], 0x1F);
    // The column between two labels is never written: it keeps the window's colour.
    EXPECT_EQ(pc_vid().at[24][6], 0x70);
    EXPECT_EQ(fk_wn.attr, 0x70);
}

TEST_F(StatusTest, NextLevelCyclesThroughThreeLabelRows) {
    const char* rows[] = {
        "DiskLg Prt Lg RxDisc RxSPrt TxFile RxFile ClrBuf Toggls  DOS   Lev# 2 ",
        "Lab 1  Lab 2  Lab 3  Lab 4  Lab 5  Lab 6  Lab 7  Lab 8  Lab 9  Lev# 3 ",
        " Help  Return Ctrl-C Stamp   Esc   Sp/Scr MsgSys Macros ReCall Lev# 1 ",
    };
    // The cycle is expected to start from level 1, as the fixture leaves it; the third step wraps
    // from 3 back to 1.
    const int16_t levels[] = {2, 3, 1};
    for (int i = 0; i < 3; ++i) {
        next_level();
        EXPECT_EQ(level, levels[i]);
        EXPECT_EQ(scr_text(24, 0, 70), rows[i]);
        // Only the level-1 routine writes the heading row.
        EXPECT_EQ(scr_text(23, 0, 6), "  F1  ");
    }
}

TEST_F(StatusTest, ShortLabelIsPaddedSoNoOtherLevelShowsThrough) {
    // Level 2 draws "DiskLg" in this same cell on the way to level 3. Without padding, the
    // two-letter label would leave "abskLg" on the screen.
    std::strcpy(cfg.lev3_label[0], "ab");
    next_level();
    next_level();
    EXPECT_EQ(scr_text(24, 0, 7), "ab     ");
}

}  // namespace
