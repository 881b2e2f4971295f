// The BIOS keyboard buffer, int 16h and the DOS key functions over it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "pc_test_util.h"

namespace {

// Checks the one keyboard ring from three sides: directly with kbd_push(), kbd_pop() and
// kbd_peek(), through int 16h, and through the DOS input functions of int 21h. The fixture starts
// the PC with a headless host before each test and stops it afterwards. A key is one 16-bit word,
// character in the low byte and scan code in the high byte, and the readers all draw on the same
// ring, so what one takes the next no longer sees.
class KeyboardTest : public ::testing::Test {
   protected:
    void SetUp() override { pc_start(host_headless_create()); }
    void TearDown() override { pc_stop(); }
};

TEST_F(KeyboardTest, RingKeepsOrderAndRefusesWhenFull) {
    for (int i = 0; i < kKbdSize; ++i) ASSERT_TRUE(kbd_push(static_cast<uint16_t>(i + 1)));
    EXPECT_FALSE(kbd_push(0x9999));
    EXPECT_EQ(kbd_count(), kKbdSize);
    uint16_t w = 0;
    // The words count from 1, so the last of these pops gives kKbdSize / 2. Refilling the freed
    // half makes the ring wrap, and the oldest word left is kKbdSize / 2 + 1.
    for (int i = 0; i < kKbdSize / 2; ++i) ASSERT_TRUE(kbd_pop(&w));
    EXPECT_EQ(w, kKbdSize / 2);
    for (int i = 0; i < kKbdSize / 2; ++i) ASSERT_TRUE(kbd_push(static_cast<uint16_t>(0x1000 + i)));
    ASSERT_TRUE(kbd_peek(&w));
    EXPECT_EQ(w, kKbdSize / 2 + 1) << "wrapped around, oldest first";
    kbd_clear();
    EXPECT_FALSE(kbd_pop(&w));
    EXPECT_FALSE(kbd_peek(&w));
}

// A code point rides beside its key word, through a wrap of the ring, and
// is told only for the word taken last; int 16h and DOS input take it too.
TEST_F(KeyboardTest, CodePointBesideItsKeyWord) {
    // Filling almost to the end and draining moves the ring's positions forward, so the six keys
    // pushed next lie across the wrap.
    for (int i = 0; i < kKbdSize - 2; ++i) ASSERT_TRUE(kbd_push('a'));
    uint16_t w = 0;
    while (kbd_pop(&w)) {
    }
    ASSERT_TRUE(kbd_push(0x1E61));
    ASSERT_TRUE(kbd_push_cp(0x20AC));
    ASSERT_TRUE(kbd_push_cp(0x1D11E));
    ASSERT_TRUE(kbd_push(0x0082));
    ASSERT_TRUE(kbd_push_cp(0x00A4));
    ASSERT_TRUE(kbd_push_cp(0x263A));
    const struct {
        uint16_t word;
        uint32_t cp;
    } taken[] = {{0x1E61, 0}, {kKeyCodePoint, 0x20AC}, {kKeyCodePoint, 0x1D11E}, {0x0082, 0}};
    for (const auto& t : taken) {
        ASSERT_TRUE(kbd_pop(&w));
        EXPECT_EQ(w, t.word);
        EXPECT_EQ(kbd_cp(), t.cp) << std::hex << t.word;
    }
    ASSERT_TRUE(kbd_peek(&w));
    EXPECT_EQ(kbd_cp(), 0u) << "a look does not take the key";
    Regs rd = regs(0x0000);
    call(0x16, rd);
    EXPECT_EQ(rd.ax, kKeyCodePoint);
    EXPECT_EQ(kbd_cp(), 0x00A4u);
    Regs dos = regs(0x0700);
    call(0x21, dos);
    // DOS hands back only the low byte of the word; the whole character has to be fetched with
    // kbd_cp() after the read.
    EXPECT_EQ(reg_lo(dos.ax), kKeyCodePoint & 0xFF) << "DOS input reads the small square";
    EXPECT_EQ(kbd_cp(), 0x263Au);
    kbd_clear();
    // The last key taken had code point 0x263A, so a zero here shows that clearing forgets it too.
    EXPECT_EQ(kbd_cp(), 0u);
}

TEST_F(KeyboardTest, Int16StatusAndRead) {
    Regs none = regs(0x0100);
    EXPECT_TRUE(call(0x16, none) & kFlagZero);
    struct Case {
        uint16_t word;
    } cases[] = {{0x1E61}, {0x3B00}, {0x0000}};
    // The word 0x0000 is a key like the others, so ax cannot tell it from an empty ring; only the
    // zero flag does.
    for (const Case& c : cases) {
        kbd_push(c.word);
        Regs st = regs(0x0100);
        EXPECT_FALSE(call(0x16, st) & kFlagZero) << std::hex << c.word;
        EXPECT_EQ(st.ax, c.word);
        EXPECT_EQ(kbd_count(), 1) << "status does not take the key";
        Regs rd = regs(0x0000);
        call(0x16, rd);
        EXPECT_EQ(rd.ax, c.word);
        EXPECT_EQ(kbd_count(), 0);
    }
    // al goes in as 0xFF, so the zero below must have been written by the call.
    Regs sh = regs(0x02FF);
    call(0x16, sh);
    EXPECT_EQ(reg_lo(sh.ax), 0);
}

// int 16h 00h must sleep until the host's input brings a key.
TEST_F(KeyboardTest, Int16ReadWaitsForHostInput) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    FakeHost* h = new FakeHost;
    h->fd = p[0];
    pc_start(h);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        (void)!write(p[1], "k", 1);
    });
    auto t0 = std::chrono::steady_clock::now();
    // clock() counts processor time, not elapsed time: a loop that polled for the 80 ms would use
    // about 0.08 s and break the 0.02 limit.
    clock_t c0 = clock();
    Regs rd = regs(0x0000);
    call(0x16, rd);
    double cpu = double(clock() - c0) / CLOCKS_PER_SEC;
    auto waited = std::chrono::steady_clock::now() - t0;
    writer.join();
    EXPECT_EQ(rd.ax, 'k');
    EXPECT_GE(waited, std::chrono::milliseconds(70));
    EXPECT_LT(cpu, 0.02) << "the wait slept";
    // The PC stops before the pipe is closed, because the host holds its read end. TearDown() then
    // calls pc_stop() a second time.
    pc_stop();
    close(p[0]);
    close(p[1]);
}

TEST_F(KeyboardTest, DosReadsGiveZeroThenScanForExtendedKeys) {
    kbd_push(0x3B00);
    kbd_push(0x1C0D);
    // 0x3B00 has a zero character byte and takes two reads, 0 and then 0x3B, even though the
    // second goes through another function. 0x1C0D takes one.
    Regs a = regs(0x0700), b = regs(0x0800), c = regs(0x0700);
    call(0x21, a);
    call(0x21, b);
    call(0x21, c);
    EXPECT_EQ(reg_lo(a.ax), 0);
    EXPECT_EQ(reg_lo(b.ax), 0x3B);
    EXPECT_EQ(reg_lo(c.ax), 0x0D);
}

TEST_F(KeyboardTest, DosDirectInputAndStatus) {
    Regs st = regs(0x0B00);
    call(0x21, st);
    EXPECT_EQ(reg_lo(st.ax), 0x00);
    // dl = 0xFF asks function 06h for input; the zero flag reports that no key was there.
    Regs empty = regs(0x0600, 0, 0, 0x00FF);
    EXPECT_TRUE(call(0x21, empty) & kFlagZero);
    kbd_push(0x4800);
    // st goes in again as the first call left it, so ah must still hold 0x0B.
    call(0x21, st);
    EXPECT_EQ(reg_lo(st.ax), 0xFF);
    Regs first = regs(0x0600, 0, 0, 0x00FF);
    EXPECT_FALSE(call(0x21, first) & kFlagZero);
    EXPECT_EQ(reg_lo(first.ax), 0);
    Regs status = regs(0x0B00);
    call(0x21, status);
    EXPECT_EQ(reg_lo(status.ax), 0xFF) << "the scan code still waits";
    Regs second = regs(0x0600, 0, 0, 0x00FF);
    EXPECT_FALSE(call(0x21, second) & kFlagZero);
    EXPECT_EQ(reg_lo(second.ax), 0x48);
}

// A Ctrl-Break is seen wherever it waits: behind keys, and even when the
// ring is full, where it is owed and joins the ring behind the keys as soon
// as one is taken. The other keys keep their order.
TEST_F(KeyboardTest, ABreakIsSeenBehindKeysAndWhenTheRingIsFull) {
    EXPECT_FALSE(kbd_break());
    kbd_push(0x1E61);
    kbd_push(0);
    EXPECT_TRUE(kbd_break()) << "behind a key";
    uint16_t w = 0xFFFF;
    ASSERT_TRUE(kbd_pop(&w));
    EXPECT_EQ(w, 0x1E61);
    EXPECT_TRUE(kbd_break());
    ASSERT_TRUE(kbd_pop(&w));
    EXPECT_EQ(w, 0);
    EXPECT_FALSE(kbd_break()) << "taken";

    for (int i = 0; i < kKbdSize; ++i) ASSERT_TRUE(kbd_push(static_cast<uint16_t>(i + 1)));
    // An ordinary key that is refused is lost: 0x9999 does not turn up in the pops below, unlike
    // the break.
    EXPECT_FALSE(kbd_push(0x9999));
    // Through the signal pipe, as SIGTERM delivers it.
    raise(SIGTERM);
    ASSERT_TRUE(kbd_peek(&w));
    EXPECT_TRUE(kbd_break()) << "owed to the full ring";
    EXPECT_EQ(kbd_count(), kKbdSize);
    // The first pop frees a slot and the owed break moves in behind the remaining keys, so
    // kbd_break() stays true until the break itself is popped.
    for (int i = 0; i < kKbdSize; ++i) {
        ASSERT_TRUE(kbd_pop(&w));
        ASSERT_EQ(w, i + 1) << "the keys before it keep their order";
        ASSERT_TRUE(kbd_break());
    }
    ASSERT_TRUE(kbd_pop(&w));
    EXPECT_EQ(w, 0) << "the break last, once there was room";
    EXPECT_FALSE(kbd_break());
    EXPECT_FALSE(kbd_pop(&w));
}

}  // namespace
