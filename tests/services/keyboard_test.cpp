/*
 * Checks how queued 16-bit key words become key codes, and how the waiting, polling and flushing
 * calls treat the queue. Keys are pushed with kbd_push and read back through the kb_ calls. The
 * key source is process-wide state that moves from DOS console input to the BIOS keyboard and
 * never back, so the Keys fixture makes that move before each test, while tests of the move itself
 * run in fresh processes. Timing tests compare wall time with processor time to tell sleeping from
 * spinning.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "cpu_time.h"
#include "fresh_process.h"
#include "services/services.h"

namespace {

// Key sources start on DOS console input; a ^Z read there moves them to the
// BIOS keyboard for good. Either way the key after it comes through.
void on_bios_keyboard() {
    kbd_clear();
    kbd_push(0x2C1A);
    kbd_push(0x1E61);
    int first = kb_wait(50);
    // On DOS input the ^Z is swallowed and 'a' arrives first; on the BIOS keyboard ^Z is itself a
    // key, and 'a' needs a second read.
    if (first == 0x1A) first = kb_wait(50);
    ASSERT_EQ(first, 'a');
    kbd_clear();
}

class Keys : public ::testing::Test {
   protected:
    // A failed assertion in here also fails SetUp, and gtest then skips the test body.
    void SetUp() override { on_bios_keyboard(); }
    // The queue outlives the test, so keys left in it would reach the next one.
    void TearDown() override { kbd_clear(); }
};

struct KeyCase {
    uint16_t word;
    // In check_sources a code of 0 means that the word is queued without waiting for a result.
    int code;
};

std::vector<KeyCase> translation_table() {
    std::vector<KeyCase> t = {
        {0x1E61, 'a'},   {0x011B, 27},    {0x1C0D, 13},    {0x0E08, 8},     {0x2C1A, 0x1A},
        {0x0F09, 9},     {0x0231, '1'},   {0x35E0, 0xE0},  {0xE00D, 13},    {0x372A, 0x304},
        {0x4A2D, 0x305}, {0x4E2B, 0x306}, {0x092A, '*'},   {0x0C2D, '-'},   {0x0D2B, '+'},
        {0x0F00, 0x114}, {0x4F00, 0x101}, {0x5000, 0x102}, {0x5100, 0x103}, {0x4B00, 0x104},
        {0x4D00, 0x106}, {0x4700, 0x107}, {0x4800, 0x108}, {0x4900, 0x109}, {0x5200, 0x301},
        {0x5300, 0x302}, {0x7200, 0x303}, {0x7300, 0x10E}, {0x7400, 0x110}, {0x7500, 0x10B},
        {0x7600, 0x10D}, {0x7700, 0x111}, {0x8400, 0x113}, {0x0000, 0x307},
    };
    for (int i = 0; i < 40; ++i) {
        // The first ten scan codes run from 3Bh to 44h and the other thirty from 54h to 71h, yet
        // the codes run on without a gap from 201h to 228h.
        int scan = i < 10 ? 0x3B + i : 0x54 + (i - 10);
        t.push_back({static_cast<uint16_t>(scan << 8), 0x201 + i});
    }
    // The position in the string is the scan code less 10h, so the blanks must stay: 'A' is at
    // index 14, scan 1Eh, and gives 441h. The blanks themselves are expected as 420h.
    const char* rows = "QWERTYUIOP    ASDFGHJKL     ZXCVBNM";
    for (int i = 0; i < 35; ++i)
        t.push_back({static_cast<uint16_t>((0x10 + i) << 8), 0x400 + rows[i]});
    const char* figures = "1234567890-=";
    for (int i = 0; i < 12; ++i)
        t.push_back({static_cast<uint16_t>((0x78 + i) << 8), 0x400 + figures[i]});
    return t;
}

// Runs in a fresh process, where the key sources still start on DOS console
// input; prints what differed and exits 1 on any difference.
void check_sources(const KeyCase* steps, int n) {
    int bad = 0;
    for (int i = 0; i < n; ++i) {
        if (steps[i].word != 0xFFFF) kbd_push(steps[i].word);
        // The word stays queued, so the next step's wait meets both; this shows which words are
        // passed over on the way to a key.
        if (steps[i].code == 0) continue;
        int got = kb_wait(10);
        if (got != steps[i].code) {
            std::fprintf(stderr, "step %d: got %x, want %x\n", i, got, steps[i].code);
            ++bad;
        }
    }
    std::exit(bad ? 1 : 0);
}

using KeySourcesDeathTest = FreshProcess;

// Keypad * reads as '*' through DOS and as 304h through the BIOS.
TEST_F(KeySourcesDeathTest, DosUntilCtrlZThenBiosForGood) {
    // The line feed queued ahead of 'b' is skipped on DOS input. After the first ^Z the same words
    // read differently: keypad * gives 304h, ^Z gives 1Ah and the line feed arrives as 0Ah.
    const KeyCase steps[] = {
        {0x372A, '*'}, {0x240A, 0},   {0x3062, 'b'},   {0x3B00, 0x201}, {0x0000, 0x307},
        {0x2C1A, 0},   {0x2E63, 'c'}, {0x372A, 0x304}, {0x2C1A, 0x1A},  {0x240A, 0x0A},
    };
    EXPECT_EXIT(check_sources(steps, std::size(steps)), ::testing::ExitedWithCode(0), "");
}

// The first wait has to time out with -1; keypad * then reads as 304h instead of '*', which proves
// the move took place without a ^Z.
TEST_F(KeySourcesDeathTest, DosRunningDryMovesToTheBios) {
    // A lone line feed is skipped, and then no DOS character waits.
    const KeyCase steps[] = {{0x240A, -1}, {0x372A, 0x304}, {0x4A2D, 0x305}};
    EXPECT_EXIT(check_sources(steps, std::size(steps)), ::testing::ExitedWithCode(0), "");
}

TEST(KeyCode, TranslatesTheWholeTable) {
    for (const KeyCase& k : translation_table())
        EXPECT_EQ(kb_code(k.word), k.code) << std::hex << "word " << k.word;
    // Zero stands for a word without a code, which is why the word 0000h needs a code of its own,
    // 307h. 3300h lies just past the last letter-row scan, 32h.
    const uint16_t unknown[] = {0x0100, 0x4C00, 0x8500, 0x8600, 0x3500,
                                0x4500, 0xFF00, 0x3300, 0x0E00};
    for (uint16_t w : unknown) EXPECT_EQ(kb_code(w), 0) << std::hex << w;
}

// The table holds ^Z and keypad *, which match only because the fixture has already left DOS
// input.
TEST_F(Keys, KeyWaitReadsEveryTranslatedKey) {
    for (const KeyCase& k : translation_table()) {
        ASSERT_TRUE(kbd_push(k.word));
        EXPECT_EQ(kb_wait(50), k.code) << std::hex << "word " << k.word;
    }
}

TEST_F(Keys, KeysWithoutACodeArePassedOver) {
    kbd_push(0x8500);
    kbd_push(0x4C00);
    kbd_push(0x3062);
    EXPECT_EQ(kb_wait(50), 'b');
    // The uncoded words were consumed by the wait, not left behind for the next reader.
    EXPECT_EQ(kbd_count(), 0);
}

TEST_F(Keys, WaitTimesOutAsleep) {
    int64_t wall = pc_ms();
    int64_t cpu = cpu_ms();
    EXPECT_EQ(kb_wait(40), -1);
    wall = pc_ms() - wall;
    cpu = cpu_ms() - cpu;
    // The argument counts hundredths of a second: 40 is 400 ms, with some slack below and more
    // above for a busy machine.
    EXPECT_GE(wall, 380);
    EXPECT_LE(wall, 900);
    EXPECT_LT(cpu, wall / 10);
    EXPECT_EQ(kb_wait(0), -1);
}

TEST_F(Keys, WaitEndsWhenTheKeyComes) {
    kbd_push(0x3B00);
    int64_t wall = pc_ms();
    EXPECT_EQ(kb_wait(400), 0x201);
    EXPECT_LT(pc_ms() - wall, 50);
}

TEST_F(Keys, EscTakesOneKeyWhateverItIs) {
    int64_t wall = pc_ms();
    EXPECT_EQ(kb_esc(), 0);
    EXPECT_LT(pc_ms() - wall, 20);

    // The first call takes the 'A' and reports no ESC; the ESC behind it stays queued for the
    // second call.
    kbd_push(0x1E41);
    kbd_push(0x011B);
    EXPECT_EQ(kb_esc(), 0);
    EXPECT_EQ(kbd_count(), 1);
    EXPECT_EQ(kb_esc(), 1);
    EXPECT_EQ(kbd_count(), 0);

    kbd_push(0x3B00);
    EXPECT_EQ(kb_esc(), 0);
    EXPECT_EQ(kbd_count(), 0);
}

TEST_F(Keys, PollSleepsATickWhenNoKeyWaits) {
    int64_t wall = pc_ms();
    int64_t cpu = cpu_ms();
    int rounds = 0;
    // The shape of the error window's wait for ESC, ended here by the clock.
    while (!kb_esc() && pc_ms() - wall < 300) {
        kb_poll();
        ++rounds;
    }
    wall = pc_ms() - wall;
    cpu = cpu_ms() - cpu;
    // A PC clock tick is about 55 ms, so 300 ms hold about six rounds. A poll that did not sleep
    // would run far more.
    EXPECT_LE(rounds, 7);
    EXPECT_GE(rounds, 2);
    EXPECT_LT(cpu, wall / 10);

    kbd_push(0x011B);
    wall = pc_ms();
    // A waiting key ends the poll at once and is not taken, so kb_esc still finds the ESC.
    EXPECT_EQ(kb_poll(), 1);
    EXPECT_LT(pc_ms() - wall, 10);
    EXPECT_EQ(kb_esc(), 1);
}

TEST_F(Keys, PollAndFlush) {
    EXPECT_EQ(kb_poll(), 0);
    kbd_push(0x1E61);
    kbd_push(0x3B00);
    kbd_push(0x011B);
    EXPECT_EQ(kb_poll(), 1);
    EXPECT_EQ(kbd_count(), 3);
    kb_flush();
    EXPECT_EQ(kbd_count(), 0);
    EXPECT_EQ(kb_poll(), 0);
    // Flushing an empty queue has to be harmless, and the wait after it still times out.
    kb_flush();
    EXPECT_EQ(kb_wait(5), -1);
}

// A signal's Ctrl-Break must outlive the flushes of the modal tools, or the
// main loop never ends.
TEST_F(Keys, FlushKeepsCtrlBreak) {
    kbd_push(0x1E61);
    kbd_push(0x0000);
    kbd_push(0x011B);
    kb_flush();
    // Starts as a value that was never pushed, so the zero below must have come from the queue.
    uint16_t w = 0xFFFF;
    ASSERT_TRUE(kbd_peek(&w));
    EXPECT_EQ(w, 0x0000);
    // The 'a' ahead of the Ctrl-Break is dropped, while the Ctrl-Break and the ESC behind it
    // remain.
    EXPECT_EQ(kbd_count(), 2);
    kbd_clear();
}

}  // namespace
