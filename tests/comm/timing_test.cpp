// Waiting clock ticks and holding a break: the right length, asleep.
#include <gtest/gtest.h>

#include "peer.h"
#include "pty_port.h"
#include "run_queue.h"

namespace {

TEST(Delay, WaitsTheGivenNumberOfTickChanges) {
    for (int ticks : {1, 2, 5, 9}) {
        SCOPED_TRACE(ticks);
        uint32_t t0 = pc_ticks();
        int64_t ms0 = pc_ms();
        int64_t cpu0 = cpu_ms();
        int64_t queued0 = run_queue_ms();
        EXPECT_EQ(com_delay(ticks), 0);
        int64_t took = pc_ms() - ms0;
        int64_t queued = run_queue_ms() - queued0;
        EXPECT_EQ(pc_ticks() - t0, static_cast<uint32_t>(ticks));
        // The first change may come at once; each further one a tick later.
        // A busy machine stretches the sleep by the time it kept the thread
        // from a CPU.
        EXPECT_GE(took, (ticks - 1) * 54);
        EXPECT_LE(took, ticks * 55 + 25 + queued);
        EXPECT_LE(cpu_ms() - cpu0, 10 + ticks * 2) << "asleep, not spinning";
    }
}

TEST(Delay, NothingToWait) {
    for (int ticks : {0, -1, -100}) {
        int64_t ms0 = pc_ms();
        EXPECT_EQ(com_delay(ticks), 0);
        EXPECT_LT(pc_ms() - ms0, 5);
    }
}

class Timed : public PtyPort {
   protected:
    void SetUp() override { open_port(256, 256, 9600); }
};

TEST_F(Timed, DelaySleepsThroughBytesNobodyReads) {
    // Bytes waiting unread keep the wake-up descriptor readable; the wait
    // must still sleep rather than return to poll at once, again and again.
    write_fd(peer, "unread");
    int64_t end = pc_ms() + 1000;
    while (com_status(0, 1) < 6 && pc_ms() < end) pc_wait(5);
    int64_t cpu0 = cpu_ms();
    int64_t ms0 = pc_ms();
    com_delay(6);
    EXPECT_GE(pc_ms() - ms0, 5 * 54);
    EXPECT_LT(cpu_ms() - cpu0, 25);
    EXPECT_EQ(kit_read(0, 6, 100), "unread");
}

TEST_F(Timed, WaitsThatNeverLookAtTheLineStillSleep) {
    // A window waiting for a key while the remote's bytes wait unread: more
    // bytes arriving behind them must not wake it again and again.
    write_fd(peer, "unread");
    int64_t end = pc_ms() + 1000;
    while (com_status(0, 1) < 6 && pc_ms() < end) pc_sleep_ms(5);
    std::thread remote([this] {
        for (int i = 0; i < 6; ++i) {
            usleep(80000);
            write_fd(peer, "!");
        }
    });
    int64_t cpu0 = cpu_ms();
    int wakes = 0;
    for (int64_t stop = pc_ms() + 600; pc_ms() < stop;) wakes += pc_wait(55);
    remote.join();
    EXPECT_LT(cpu_ms() - cpu0, 30);
    EXPECT_LE(wakes, 1);
    EXPECT_EQ(kit_read(0, 12, 1000), "unread!!!!!!");
}

TEST_F(Timed, BreakIsHeldForItsTicks) {
    for (int ticks : {0, 1, 6}) {
        SCOPED_TRACE(ticks);
        ASSERT_EQ(com_putc(0, 'a' + ticks), kComOk);
        EXPECT_EQ(read_fd(peer, 1, 1000), std::string(1, static_cast<char>('a' + ticks)));
        uint32_t t0 = pc_ticks();
        EXPECT_EQ(com_break(0, ticks), kComOk) << com_errtext(0);
        EXPECT_EQ(pc_ticks() - t0, static_cast<uint32_t>(ticks));
    }
    EXPECT_EQ(com_break(0, -1), kComBadArg);
    // After the break the line carries on.
    ASSERT_EQ(com_puts(0, "after", -1), 5);
    EXPECT_EQ(read_fd(peer, 5, 1000), "after");
}

}  // namespace
