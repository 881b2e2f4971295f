// BIOS ticks and the DOS date and time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "pc_test_util.h"

namespace {

// Starts the machine on a headless host before a test and stops it after. The tests read the time
// through interrupt 1Ah, through the DOS date and time functions of interrupt 21h and through the
// pc_ calls, and check that these agree.
class ClockTest : public ::testing::Test {
   protected:
    void SetUp() override { pc_start(host_headless_create()); }
    void TearDown() override { pc_stop(); }

    // Function 0 returns the count with its high word in CX and its low word in DX: CX=1, DX=7 is
    // 65543. AL tells whether midnight has passed since the last reading, and reading it clears
    // it, so a call without wrapped uses the flag up too.
    static uint32_t int1a(uint8_t* wrapped = nullptr) {
        Regs r = regs(0x0000);
        call(0x1A, r);
        if (wrapped) *wrapped = reg_lo(r.ax);
        return static_cast<uint32_t>(r.cx) << 16 | r.dx;
    }
};

TEST_F(ClockTest, TicksRunAtEighteenPointTwoASecond) {
    uint32_t t0 = int1a();
    int64_t m0 = pc_ms();
    pc_sleep_ms(1100);
    uint32_t t1 = int1a();
    double secs = double(pc_ms() - m0) / 1000.0;
    // Both readings may fall anywhere within a tick, so the count can be one off: over 1.1 s, 20
    // ticks give 18.18 and 21 give 19.09.
    EXPECT_NEAR((t1 - t0) / secs, 18.2065, 1.0 / secs + 0.1);
}

TEST_F(ClockTest, TicksCountFromLocalMidnight) {
    struct Case {
        int hour, minute, second;
        uint32_t ticks;
    } cases[] = {
        {0, 0, 0, 0},
        {1, 0, 0, 65543},  // 3600 s at 1193180 / 65536 a second
        {12, 0, 0, 786520},
        {23, 59, 59, 1573021},
    };
    for (const Case& c : cases) {
        pc_set_local_time({2024, 6, 12, c.hour, c.minute, c.second, 0});
        uint32_t t = pc_ticks();
        EXPECT_GE(t, c.ticks) << c.hour;
        // The clock runs on after it is set; two ticks allow about 110 ms until the reading.
        EXPECT_LE(t, c.ticks + 2) << c.hour;
        EXPECT_NEAR(double(int1a()), double(pc_ticks()), 1.0);
    }
}

TEST_F(ClockTest, MidnightWrapIsReportedOnce) {
    // A tenth of a second before midnight, so the 150 ms sleep ends about 50 ms into the 13th.
    pc_set_local_time({2024, 6, 12, 23, 59, 59, 90});
    uint8_t wrapped = 9;
    // 0x180000 is 1572864, a count reached less than ten seconds before midnight.
    EXPECT_GT(int1a(&wrapped), 0x180000u);
    EXPECT_EQ(wrapped, 0);
    pc_sleep_ms(150);
    uint32_t t = int1a(&wrapped);
    EXPECT_LT(t, 5u);
    EXPECT_EQ(wrapped, 1);
    int1a(&wrapped);
    EXPECT_EQ(wrapped, 0);
    LocalTime lt = pc_local_time();
    EXPECT_EQ(lt.day, 13);
}

TEST_F(ClockTest, DosDateAndTimeFollowTheSetClock) {
    struct Case {
        LocalTime t;
        int weekday;
    } cases[] = {
        {{1988, 3, 5, 14, 7, 9, 50}, 6},
        {{2000, 2, 29, 23, 30, 0, 0}, 2},
        {{2024, 1, 1, 0, 0, 1, 0}, 1},
    };
    for (const Case& c : cases) {
        pc_set_local_time(c.t);
        Regs d = regs(0x2A00);
        Regs tm = regs(0x2C00);
        call(0x21, d);
        call(0x21, tm);
        // Function 2Ah returns the year in CX, month and day in DH and DL, and the weekday in AL
        // with Sunday as 0; 2Ch returns the time in CH, CL, DH and DL.
        EXPECT_EQ(d.cx, c.t.year);
        EXPECT_EQ(reg_hi(d.dx), c.t.month);
        EXPECT_EQ(reg_lo(d.dx), c.t.day);
        EXPECT_EQ(reg_lo(d.ax), c.weekday);
        EXPECT_EQ(reg_hi(tm.cx), c.t.hour);
        EXPECT_EQ(reg_lo(tm.cx), c.t.minute);
        EXPECT_EQ(reg_hi(tm.dx), c.t.second);
        EXPECT_GE(reg_lo(tm.dx), c.t.hundredths);
        EXPECT_LT(reg_lo(tm.dx), c.t.hundredths + 10);
    }
}

TEST_F(ClockTest, SetClockRunsOn) {
    pc_set_local_time({2001, 9, 8, 10, 0, 0, 0});
    pc_sleep_ms(120);
    LocalTime lt = pc_local_time();
    EXPECT_EQ(lt.second, 0);
    EXPECT_GE(lt.hundredths, 11);
    EXPECT_LT(lt.hundredths, 40);
}

// Virtual time: the sleeps step the clock, and nothing else moves it.
class VirtualClockTest : public ClockTest {
   protected:
    void SetUp() override {
        ClockTest::SetUp();
        pc_clock_virtual(true);
    }
    void TearDown() override {
        pc_clock_virtual(false);
        ClockTest::TearDown();
    }
    // Reads the system's clock directly, so a test can tell real time from the virtual time that
    // pc_ms returns.
    static int64_t real_ms() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
};

TEST_F(VirtualClockTest, ASleepNothingEndsMovesTheClockToItsEndAtOnce) {
    pc_set_local_time({2024, 6, 12, 10, 0, 0, 0});
    int64_t m0 = pc_ms();
    uint32_t t0 = pc_ticks();
    int64_t real0 = real_ms();
    // 0 means the whole time passed and nothing ended the wait.
    EXPECT_EQ(pc_wait(30000), 0);
    EXPECT_EQ(pc_ms() - m0, 30000);
    // The real sleep would have taken the 30 seconds.
    EXPECT_LT(real_ms() - real0, 30000);
    EXPECT_NEAR(double(pc_ticks() - t0), 30 * 18.2065, 1.0);
    LocalTime lt = pc_local_time();
    EXPECT_EQ(lt.hour * 3600 + lt.minute * 60 + lt.second, 10 * 3600 + 30);
    pc_sleep_ms(1100);
    EXPECT_EQ(pc_ms() - m0, 31100);
}

// The local time to the millisecond is the same reading as the DOS time.
TEST_F(VirtualClockTest, TheLocalTimeToTheMillisecond) {
    pc_set_local_time({2027, 1, 4, 9, 21, 7, 12});
    struct Step {
        int sleep_ms, second, ms;
    } steps[] = {{0, 7, 120}, {7, 7, 127}, {872, 7, 999}, {1, 8, 0}, {1009, 9, 9}};
    // The sleeps add up from 7.120 s: 7 ms more is 7.127, 872 more 7.999, one more 8.000.
    // Hundredths are cut, not rounded, so 999 ms gives 99.
    for (const Step& s : steps) {
        pc_sleep_ms(s.sleep_ms);
        int ms = -1;
        LocalTime t = pc_local_ms(&ms);
        EXPECT_EQ(t.minute * 60 + t.second, 21 * 60 + s.second) << s.ms;
        EXPECT_EQ(ms, s.ms);
        EXPECT_EQ(t.hundredths, s.ms / 10);
        EXPECT_EQ(pc_local_time().hundredths, s.ms / 10);
    }
    EXPECT_EQ(pc_local_ms(nullptr).second, 9);
}

TEST_F(VirtualClockTest, TheClockStandsStillBetweenSleeps) {
    int64_t m0 = pc_ms();
    uint32_t t0 = pc_ticks();
    poll(nullptr, 0, 120);  // real time passes
    EXPECT_EQ(pc_ms(), m0);
    EXPECT_EQ(pc_ticks(), t0);
}

TEST_F(VirtualClockTest, WhatHasComeEndsTheSleepAsInRealTime) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    pc_add_wake_fd(fds[0]);
    ASSERT_EQ(write(fds[1], "w", 1), 1);
    int64_t m0 = pc_ms();
    EXPECT_EQ(pc_wait(30000), 1);
    EXPECT_EQ(pc_ms(), m0);
    // pc_wait drained it: the next sleep runs to its end.
    EXPECT_EQ(pc_wait(500), 0);
    EXPECT_EQ(pc_ms() - m0, 500);
    // Taken off the wake list before it is closed, so the list never holds a closed descriptor.
    pc_del_wake_fd(fds[0]);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(VirtualClockTest, BackInRealTimeTheClockReadsOnFromWhereItStood) {
    int64_t m0 = pc_ms();
    pc_wait(60000);
    pc_clock_virtual(false);
    int64_t m1 = pc_ms();
    EXPECT_GE(m1, m0 + 60000);
    EXPECT_LT(m1, m0 + 60000 + 10000);
    pc_sleep_ms(50);
    EXPECT_GE(pc_ms(), m1 + 50);
}

}  // namespace
