/*
 * Checks the countdown timers, the blocking delay and how the program ends on a fatal error.
 * Durations given to tmr_start and sys_delay are hundredths of a second, while the pc_ calls work
 * in milliseconds. A timer is a handle that is started, read as often as wanted and released once.
 * The death tests break that rule, or call sys_fatal directly, in a child process, and match its
 * exit status and standard error.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "cpu_time.h"
#include "fresh_process.h"
#include "services/services.h"

namespace {

TEST(Timer, CountsDownAndStopsAtZero) {
    Timer* t = tmr_start(400);
    int32_t left = tmr_left(t);
    EXPECT_LE(left, 400);
    EXPECT_GE(left, 390);
    tmr_free(t);

    Timer* zero = tmr_start(0);
    EXPECT_EQ(tmr_left(zero), 0);
    tmr_free(zero);

    // A negative duration counts as already run out.
    Timer* past = tmr_start(-250);
    EXPECT_EQ(tmr_left(past), 0);
    tmr_free(past);

    Timer* short_one = tmr_start(5);
    pc_sleep_ms(80);
    EXPECT_EQ(tmr_left(short_one), 0);
    // Read again to show that it stays at 0 and does not go below.
    EXPECT_EQ(tmr_left(short_one), 0);
    tmr_free(short_one);
}

TEST(Timer, RunsAcrossMidnight) {
    // The clock stands 200 ms before midnight, so the 400 ms timer ends on the next day.
    pc_set_local_time({1991, 12, 31, 23, 59, 59, 80});
    Timer* t = tmr_start(40);
    int64_t end = pc_ms() + 600;
    int32_t left = tmr_left(t);
    while (left > 0 && pc_ms() < end) {
        // A jump at midnight would show as more left than was asked for.
        ASSERT_LE(left, 40);
        pc_sleep_ms(20);
        left = tmr_left(t);
    }
    EXPECT_EQ(left, 0);
    // end - 600 is the start. At least 350 ms must have gone by, so a timer that fell to 0 at
    // midnight, about 200 ms in, fails.
    EXPECT_GE(pc_ms(), end - 600 + 350);
    tmr_free(t);
}

TEST(Timer, ManyTimersLiveAtOnce) {
    Timer* t[200];
    for (int i = 0; i < 200; ++i) t[i] = tmr_start(1000 + i);
    for (int i = 0; i < 200; ++i) EXPECT_GT(tmr_left(t[i]), 900);
    for (int i = 199; i >= 0; --i) tmr_free(t[i]);
    for (int i = 0; i < 200; ++i) t[i] = tmr_start(i);
    for (int i = 0; i < 200; ++i) tmr_free(t[i]);
}

TEST(Delay, SleepsForTheTimeAsked) {
    int64_t wall = pc_ms();
    int64_t cpu = cpu_ms();
    sys_delay(30);
    wall = pc_ms() - wall;
    cpu = cpu_ms() - cpu;
    EXPECT_GE(wall, 280);
    EXPECT_LE(wall, 700);
    // A delay that spun instead of sleeping would use about as much CPU time as wall time.
    EXPECT_LT(cpu, wall / 10);

    int64_t before = pc_ms();
    sys_delay(0);
    sys_delay(-5);
    EXPECT_LT(pc_ms() - before, 20);
}

using FatalDeathTest = FreshProcess;

// The status 255 is the low byte of -257; -258 gives 254 in the hooks' test below.
TEST_F(FatalDeathTest, SecondTimerReleaseEndsTheProgram) {
    EXPECT_EXIT(
        {
            Timer* t = tmr_start(10);
            tmr_free(t);
            tmr_free(t);
        },
        ::testing::ExitedWithCode(255), "Untrapped error : SyLongJmp \\(-257\\)");
}

TEST_F(FatalDeathTest, BadTimerHandles) {
    EXPECT_EXIT(tmr_left(nullptr), ::testing::ExitedWithCode(255), "SyLongJmp \\(-257\\)");
    EXPECT_EXIT(
        {
            Timer* t = tmr_start(10);
            tmr_free(t);
            tmr_left(t);
        },
        ::testing::ExitedWithCode(255), "SyLongJmp \\(-257\\)");
    // A fresh timer does not take over the released one's handle.
    EXPECT_EXIT(
        {
            Timer* t = tmr_start(10);
            tmr_free(t);
            Timer* fresh[8];
            for (Timer*& f : fresh) f = tmr_start(10);
            tmr_free(t);
        },
        ::testing::ExitedWithCode(255), "SyLongJmp \\(-257\\)");
    EXPECT_EXIT(
        {
            DirSearch* s = dir_open("*.*", 0);
            tmr_left(reinterpret_cast<Timer*>(s));
        },
        ::testing::ExitedWithCode(255), "SyLongJmp \\(-257\\)");
}

// Run by DOS function 4Ch as the program ends: what the message left on row 2.
void dump_message_row() {
    const Video& v = pc_vid();
    // The message fills 34 cells, columns 0 to 33, so attribute 33 is its last character's and 34
    // the first one past it.
    std::fprintf(stderr, "cells:%.34s attrs:%02X %02X %02X cursor:%d,%d\n",
                 reinterpret_cast<const char*>(v.ch[2]), v.at[2][0], v.at[2][33], v.at[2][34],
                 v.crow, v.ccol);
}

TEST_F(FatalDeathTest, MessageGoesOnTheScreenFromTheCursor) {
    EXPECT_EXIT(
        {
            scr_clear();
            csr_goto(2, 0);
            pc_on_exit(dump_message_row);
            sys_fatal(-257);
        },
        ::testing::ExitedWithCode(255),
        "cells:Untrapped error : SyLongJmp \\(-257\\) attrs:70 70 07 cursor:3,0");
}

void hook_one() {
    std::fputs("first clean-up\n", stderr);
}
void hook_two() {
    std::fputs("second clean-up\n", stderr);
}

TEST_F(FatalDeathTest, CleanUpHooksRunOnceBeforeTheMessage) {
    EXPECT_EXIT(
        {
            sys_cleanup1 = hook_one;
            sys_cleanup2 = hook_two;
            sys_fatal(-258);
        },
        ::testing::ExitedWithCode(254),
        "^first clean-up\nsecond clean-up\n.*Untrapped error : SyLongJmp \\(-258\\)\n\r?$");
}

}  // namespace
