// The BIOS video functions on the video memory.
#include <gtest/gtest.h>

#include "pc_test_util.h"

namespace {

// Each test gets a new machine on a headless host, sends requests through call(0x10, r) and then
// reads the cells and cursor straight from pc_vid(). The arguments of regs are AX, BX, CX and DX
// in that order, and the ones left out are not used by the function called.
class VideoTest : public ::testing::Test {
   protected:
    void SetUp() override { pc_start(host_headless_create()); }
    void TearDown() override { pc_stop(); }

    // Every cell gets a character naming its row (A, B, ...) and attribute 1Fh.
    void fill_rows() {
        Video& v = pc_vid();
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < kCols; ++c) {
                v.ch[r][c] = static_cast<uint8_t>('A' + r);
                v.at[r][c] = 0x1F;
            }
        }
    }
    // The loop variable is unsigned because it is or-ed into AX: a signed byte of 80h or more
    // would extend its sign into AH and replace the function number 0Eh.
    void tty(const std::string& s) {
        for (unsigned char c : s) {
            Regs r = regs(0x0E00 | c);
            call(0x10, r);
        }
    }
    // Function 02h takes the row in DH and the column in DL, so go(12, 34) passes DX = 0C22h. BH
    // is 0, the page the other tests look at.
    void go(int row, int col) {
        Regs r = regs(0x0200, 0, 0, static_cast<uint16_t>(row << 8 | col));
        call(0x10, r);
    }
};

TEST_F(VideoTest, SetModeClearsHomesAndIsReported) {
    struct Case {
        uint8_t mode, reported;
    } cases[] = {{2, 2}, {3, 3}, {7, 7}, {0x13, 0x13}};
    for (const Case& c : cases) {
        // The screen is filled and the cursor moved before each mode set, so a mode that cleared
        // nothing could not pass on what the previous case left.
        fill_rows();
        go(10, 10);
        Regs r = regs(c.mode);
        call(0x10, r);
        const Video& v = pc_vid();
        EXPECT_EQ(v.crow, 0);
        EXPECT_EQ(v.ccol, 0);
        EXPECT_EQ(v.ch[24][79], ' ');
        EXPECT_EQ(v.at[12][40], 0x07);
        EXPECT_TRUE(pc_cursor_visible());
        // Function 0Fh answers with the mode in AL, the columns in AH and the active page in BH.
        Regs q = regs(0x0F00);
        call(0x10, q);
        EXPECT_EQ(reg_lo(q.ax), c.reported) << int(c.mode);
        EXPECT_EQ(reg_hi(q.ax), 80);
        EXPECT_EQ(reg_hi(q.bx), 0);
    }
}

TEST_F(VideoTest, ScrollWindowUpAndDown) {
    struct Case {
        uint8_t fn;
        int lines;
        const char* rows;  // rows 4..11 of column 10 afterwards; '.' a blank
    } cases[] = {
        {0x06, 2, "EHIJK..L"},
        {0x07, 2, "E..FGHIL"},
        {0x06, 0, "E......L"},
        {0x07, 9, "E......L"},
    };
    for (const Case& c : cases) {
        fill_rows();
        // CX and DX are the corners of the window: rows 5 to 10, columns 10 to 20. Before the
        // scroll, rows 4 to 11 read EFGHIJKL. Two lines up drops F and G and blanks rows 9 and 10,
        // giving EHIJK..L. A count of 0, or one above the six rows, blanks the whole window.
        Regs r = regs(static_cast<uint16_t>(c.fn << 8 | c.lines), 0x4E00, 0x050A, 0x0A14);
        call(0x10, r);
        const Video& v = pc_vid();
        std::string got;
        for (int row = 4; row <= 11; ++row) got += v.ch[row][10] == ' ' ? '.' : char(v.ch[row][10]);
        EXPECT_EQ(got, c.rows) << "fn " << int(c.fn) << " lines " << c.lines;
        for (int row = 5; row <= 10; ++row) {
            // Attributes travel with their characters, so a moved row keeps 1Fh and only the
            // blanked rows take 4Eh from BH.
            uint8_t want = v.ch[row][15] == ' ' ? 0x4E : 0x1F;
            EXPECT_EQ(v.at[row][15], want);
        }
        EXPECT_EQ(v.ch[7][9], 'H') << "left of the window";
        EXPECT_EQ(v.ch[7][21], 'H') << "right of the window";
    }
}

TEST_F(VideoTest, ScrollClampsToTheScreen) {
    fill_rows();
    // The window starts at row 23 and ends at row 255, column 255, which is cut to 24 and 79. Row
    // 23 receives the Y of row 24, and W in row 22 stays.
    Regs r = regs(0x0601, 0x0700, 0x1700, 0xFFFF);
    call(0x10, r);
    EXPECT_EQ(scr_text(22), std::string(80, 'W'));
    EXPECT_EQ(scr_text(23), std::string(80, 'Y'));
    EXPECT_EQ(scr_text(24), std::string(80, ' '));
}

TEST_F(VideoTest, TeletypeMovesWrapsAndScrolls) {
    // Backspace only moves the cursor, so X replaces b; CR returns to column 0, where Y replaces
    // a.
    tty("ab\bX\rY\n");
    EXPECT_EQ(scr_trim(0), "YX");
    EXPECT_EQ(pc_vid().crow, 1);
    EXPECT_EQ(pc_vid().ccol, 1) << "LF keeps the column";
    go(0, 78);
    tty("123");
    EXPECT_EQ(scr_text(0).substr(78), "12");
    EXPECT_EQ(scr_text(1)[0], '3');
    go(24, 0);
    // Four letters leave the cursor on column 4, whose attribute the LF uses for the new bottom
    // line. The check reads column 5, to show that the value spread beyond the cell it came from.
    pc_vid().at[24][4] = 0x5A;
    pc_vid().ch[23][0] = 'Q';
    tty("last\n");
    EXPECT_EQ(scr_trim(23), "last");
    EXPECT_EQ(pc_vid().ch[22][0], 'Q');
    EXPECT_EQ(pc_vid().at[24][5], 0x5A) << "the new line takes the attribute at the cursor";
    EXPECT_EQ(pc_vid().crow, 24);
    // Writing the last cell scrolls at once, without waiting for another character: z is already
    // on row 23.
    go(24, 79);
    tty("z");
    EXPECT_EQ(scr_text(23)[79], 'z');
    EXPECT_EQ(pc_vid().crow, 24);
    EXPECT_EQ(pc_vid().ccol, 0);
}

TEST_F(VideoTest, TeletypeBellRingsTheHost) {
    FakeHost* h = new FakeHost;
    // Starting again replaces the host from SetUp with one that counts bells. BEL must put no
    // character on the screen.
    pc_start(h);
    tty("\a\a");
    EXPECT_EQ(h->bells, 2);
    EXPECT_EQ(scr_trim(0), "");
}

TEST_F(VideoTest, WriteCellsRepeatsWithoutMovingAndStopsAtTheEnd) {
    go(0, 78);
    // Four cells from column 78 fill 78 and 79 and then columns 0 and 1 of the next row.
    Regs r = regs(0x0900 | '*', 0x0070, 4);
    call(0x10, r);
    EXPECT_EQ(scr_text(0).substr(78), "**");
    EXPECT_EQ(scr_text(1).substr(0, 3), "** ");
    EXPECT_EQ(pc_vid().at[1][1], 0x70);
    EXPECT_EQ(pc_vid().ccol, 78);
    go(24, 77);
    // Only three cells remain from column 77, so the other 497 repeats are dropped; they neither
    // scroll nor start again at the top.
    Regs far = regs(0x0A00 | '#', 0, 500);
    call(0x10, far);
    EXPECT_EQ(scr_text(24).substr(76), " ###");
    EXPECT_EQ(pc_vid().at[24][78], 0x07) << "char only keeps the attribute";
    // The cursor is still at column 77, so function 08h returns the first # (23h) in AL and its
    // attribute 07h in AH.
    Regs rd = regs(0x0800);
    call(0x10, rd);
    EXPECT_EQ(rd.ax, 0x0723);
}

TEST_F(VideoTest, CursorShapePositionAndPages) {
    // Bit 5 of CH (20h) turns the cursor off; the shape 0607h set next turns it on again.
    Regs shape = regs(0x0100, 0, 0x2007);
    call(0x10, shape);
    EXPECT_FALSE(pc_cursor_visible());
    Regs show = regs(0x0100, 0, 0x0607);
    call(0x10, show);
    EXPECT_TRUE(pc_cursor_visible());
    go(12, 34);
    // BH = 1 addresses another page, so the position of page 0 must remain 12, 34.
    Regs other = regs(0x0200, 0x0100, 0, 0x0101);
    call(0x10, other);
    Regs q = regs(0x0300);
    call(0x10, q);
    EXPECT_EQ(q.dx, 12 << 8 | 34);
    EXPECT_EQ(q.cx, 0x0607);
    go(25, 0);
    EXPECT_FALSE(pc_cursor_visible()) << "off the screen hides it";
}

TEST_F(VideoTest, EveryWriteIsCounted) {
    uint32_t before = pc_vid().changes;
    tty("x");
    uint32_t after_tty = pc_vid().changes;
    Regs r = regs(0x0900 | 'y', 7, 1);
    call(0x10, r);
    Regs s = regs(0x0601, 7, 0, 0x184F);
    call(0x10, s);
    EXPECT_GT(after_tty, before);
    // Two calls follow the teletype write and each must add at least one. The test is not for
    // equality, as a call may count more than once.
    EXPECT_GE(pc_vid().changes, after_tty + 2);
}

TEST_F(VideoTest, UnknownFunctionSetsCarry) {
    Regs r = regs(0x1B00);
    EXPECT_TRUE(call(0x10, r) & kFlagCarry);
    EXPECT_EQ(r.ax, 1);
    Regs n = regs(0x0000);
    EXPECT_TRUE(call(0x33, n) & kFlagCarry);
}

// After the host is released the message of the fatal path must still be
// readable: teletype bytes go to stderr, and 09h adds nothing there.
TEST_F(VideoTest, ReleasedTeletypeGoesToStderr) {
    Capture err(STDERR_FILENO);
    pc_release();
    for (unsigned char c : std::string("Err 5\n\r")) {
        // Printable bytes are sent through both functions and must still appear once, which shows
        // that 09h stays silent.
        if (c >= 0x20) {
            Regs w = regs(0x0900 | c, 0x70, 1);
            call(0x10, w);
        }
        Regs t = regs(0x0E00 | c);
        call(0x10, t);
    }
    err.restore();
    EXPECT_EQ(err.text(), "Err 5\n\r");
}

}  // namespace
