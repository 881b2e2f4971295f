/*
 * Checks the speaker, the printer and the screen functions by the state they leave in the emulated
 * hardware: timer divisor and gate, printer status, video cells and cursor. There is no fixture,
 * so the tests work on one shared machine, and those that change the speaker gate or the printer
 * put it back. Timing checks have a margin below and a wide one above, for a coarse clock and a
 * busy host.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "services/services.h"

namespace {

// The pitch a divisor gives on the PC's timer.
double pitch(unsigned divisor) {
    return 1193180.0 / divisor;
}

// Turns the speaker gate on for a moment to hear which divisor is loaded.
double loaded_pitch() {
    // pc_speaker_hz reports 0 while the gate is closed, so the two low bits of port 61h are set
    // just for the reading and the old value is written back.
    uint8_t gate = pc_inp(0x61);
    pc_outp(0x61, static_cast<uint8_t>(gate | 0x03));
    double hz = pc_speaker_hz();
    pc_outp(0x61, gate);
    return hz;
}

TEST(Speaker, LoadsTheDivisorAndRestoresTheGate) {
    // The divisors follow 1331000 / f, rounded down: 440 gives 3025 and 21 gives 63380. For 20 the
    // result, 66550, no longer fits in 16 bits, so FFFFh is loaded, as it is for zero and negative
    // values.
    struct Case {
        int f;
        unsigned divisor;
    } cases[] = {
        {1000, 1331}, {20, 0xFFFF}, {0, 0xFFFF}, {-440, 0xFFFF}, {21, 63380}, {440, 3025},
    };
    uint8_t gate = pc_inp(0x61);
    for (const Case& c : cases) {
        snd_tone(c.f, 1);
        EXPECT_EQ(pc_speaker_hz(), 0.0) << c.f;
        EXPECT_EQ(pc_inp(0x61), gate);
        EXPECT_NEAR(loaded_pitch(), pitch(c.divisor), 0.01) << c.f;
    }
}

TEST(Speaker, SoundsForTheDurationAsked) {
    int64_t start = pc_ms();
    // The duration is in hundredths of a second, so 20 asks for 200 ms.
    snd_tone(800, 20);
    int64_t took = pc_ms() - start;
    EXPECT_GE(took, 180);
    EXPECT_LE(took, 600);
}

TEST(Printer, DosDeviceIsAlwaysReady) {
    EXPECT_EQ(prn_select(-1), 0x90);
    int64_t start = pc_ms();
    EXPECT_EQ(prn_ready(), 1);
    EXPECT_LT(pc_ms() - start, 20);
}

int64_t timed_ready(int* ready) {
    int64_t start = pc_ms();
    *ready = prn_ready();
    return pc_ms() - start;
}

// Sends one byte through BIOS printer port 0, as a print routine would.
void bios_print(char c) {
    Regs r{};
    // The cast to an unsigned byte keeps AH at 0, the print function, for characters of 80h and
    // above.
    r.ax = static_cast<uint16_t>(static_cast<uint8_t>(c));
    r.dx = 0;
    sys_int(0x17, &r);
}

// A failed printer is asked five times, five hundredths apart, then reported
// not ready; a good one is ready at once.
TEST(Printer, BiosPortStatusAndRetries) {
    int ready = -1;
    EXPECT_EQ(prn_select(5), 0x09);
    // Five waits of 50 ms make 250; the bound leaves 10 ms for the clock's tick.
    EXPECT_GE(timed_ready(&ready), 240);
    EXPECT_EQ(ready, 0);

    setenv("TALVORN_PRN", "/nonexistent-dir/printer", 1);
    EXPECT_EQ(prn_select(0), 0x09);
    EXPECT_EQ(prn_ready(), 0);

    // This device opens normally but refuses each write for lack of space, so the printer counts
    // as ready until the first byte has been sent.
    setenv("TALVORN_PRN", "/dev/full", 1);
    EXPECT_EQ(prn_select(0), 0x90);
    EXPECT_LT(timed_ready(&ready), 20);
    EXPECT_EQ(ready, 1);
    bios_print('x');
    EXPECT_GE(timed_ready(&ready), 240);
    EXPECT_EQ(ready, 0);

    char path[] = "/tmp/svc-prn-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("TALVORN_PRN", path, 1);
    EXPECT_EQ(prn_select(0), 0x90);
    EXPECT_LT(timed_ready(&ready), 20);
    EXPECT_EQ(ready, 1);

    // The DOS device is selected again before the variable and the file go, so later tests do not
    // start on a printer port.
    EXPECT_EQ(prn_select(-1), 0x90);
    EXPECT_EQ(prn_ready(), 1);
    unsetenv("TALVORN_PRN");
    unlink(path);
}

TEST(Screen, ClearBlanksEveryCellAndHomesTheCursor) {
    // Cells and cursor are first given values that differ from the cleared state, so each check
    // proves a change.
    Video& v = pc_vid();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            v.ch[r][c] = 'X';
            v.at[r][c] = 0x1F;
        }
    csr_goto(12, 40);
    scr_clear();
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) {
            ASSERT_EQ(v.ch[r][c], ' ') << r << ',' << c;
            ASSERT_EQ(v.at[r][c], 0x07) << r << ',' << c;
        }
    EXPECT_EQ(v.crow, 0);
    EXPECT_EQ(v.ccol, 0);
}

TEST(Screen, CursorKeepsTheRowOrColumnGivenAsMinusOne) {
    Video& v = pc_vid();
    // The order of the cases matters: -1 keeps what the case before left. After 5, 7 the pair -1,
    // 20 therefore gives 5, 20.
    struct Case {
        int row, col, want_row, want_col;
    } cases[] = {
        {5, 7, 5, 7},     {-1, 20, 5, 20},  {12, -1, 12, 20},
        {-1, -1, 12, 20}, {24, 79, 24, 79}, {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        csr_goto(c.row, c.col);
        EXPECT_EQ(v.crow, c.want_row);
        EXPECT_EQ(v.ccol, c.want_col);
    }
}

}  // namespace
