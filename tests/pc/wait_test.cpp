// Sleeping waits, the periodic step, signals and the ways out of the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "pc_test_util.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

class WaitTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(pipe(p_), 0);
        host_ = new FakeHost;
        host_->fd = p_[0];
        pc_start(host_);
    }
    void TearDown() override {
        pc_stop();
        close(p_[0]);
        close(p_[1]);
    }

    int p_[2];
    FakeHost* host_;
};

TEST_F(WaitTest, IdleWaitSleeps) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_seconds();
    EXPECT_EQ(pc_wait(200), 0);
    double cpu = cpu_seconds() - c0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 195);
    EXPECT_LT(ms.count(), 400);
    EXPECT_LT(cpu, 0.002) << "well under 1% of the 200 ms";
}

TEST_F(WaitTest, InputWakesAndIsDecoded) {
    pc_vid().ch[0][0] = 'x';
    pc_touch();
    int presents = host_->presents;
    (void)!write(p_[1], "ab", 2);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pc_wait(1000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(kbd_count(), 2);
    EXPECT_EQ(host_->presents, presents + 1) << "the screen is drawn before the sleep";
}

// The typed byte leaves first; its echo follows within the next sleep.
TEST_F(WaitTest, WhatAKeyChangedIsDrawnInTheSleepAfterIt) {
    pc_sleep_ms(25);  // past the frame pace: only the key holds the frame back
    (void)!write(p_[1], "k", 1);
    ASSERT_EQ(pc_wait(1000), 1);
    uint16_t w;
    ASSERT_TRUE(kbd_pop(&w));
    pc_vid().ch[0][0] = 'k';
    pc_touch();
    int presents = host_->presents;
    for (int i = 0; i < 8; ++i) pc_service();  // the eighth looks at the frame
    EXPECT_EQ(host_->presents, presents) << "not drawn in the key test that follows the key";
    EXPECT_EQ(pc_wait(50), 0);
    EXPECT_EQ(host_->presents, presents + 1) << "drawn once within the sleep";
}

TEST_F(WaitTest, WakeDescriptorsEndTheWait) {
    int w[2];
    ASSERT_EQ(pipe(w), 0);
    pc_add_wake_fd(w[0]);
    pc_add_wake_fd(w[0]);
    (void)!write(w[1], "!", 1);
    EXPECT_EQ(pc_wait(1000), 1);
    EXPECT_EQ(kbd_count(), 0);
    auto t0 = std::chrono::steady_clock::now();
    pc_sleep_ms(50);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50))
        << "a plain sleep is not cut short by them";
    pc_del_wake_fd(w[0]);
    EXPECT_EQ(pc_wait(20), 0);
    close(w[0]);
    close(w[1]);
}

// A wake-up its owner has not read yet (a modal window keeps the owner from
// its work) ends one wait, not every wait after it.
TEST_F(WaitTest, UnreadWakeUpEndsOnlyOneWait) {
    int w[2];
    ASSERT_EQ(pipe2(w, O_NONBLOCK), 0);
    pc_add_wake_fd(w[0]);
    (void)!write(w[1], "!", 1);
    EXPECT_EQ(pc_wait(1000), 1);
    double c0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pc_wait(20), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_LT(cpu_seconds() - c0, 0.02);
    pc_del_wake_fd(w[0]);
    close(w[0]);
    close(w[1]);
}

TEST_F(WaitTest, InputDeadlineFiresTheTimeout) {
    host_->deadline = pc_ms() + 40;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(pc_wait(1000), 1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 35);
    EXPECT_LT(ms.count(), 200);
    EXPECT_EQ(host_->timeouts, 1);
    uint16_t w;
    ASSERT_TRUE(kbd_pop(&w));
    EXPECT_EQ(w, 0x011B);
}

// In a tight key-test loop the host is looked at once a millisecond and
// drawn at most every 20 ms, however often pc_service runs.
TEST_F(WaitTest, ServiceIsPaced) {
    host_->drain = false;
    (void)!write(p_[1], "z", 1);
    int reads = host_->reads, presents = host_->presents;
    auto t0 = std::chrono::steady_clock::now();
    long calls = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(100)) {
        pc_vid().ch[1][1]++;
        pc_touch();
        pc_service();
        ++calls;
    }
    int r = host_->reads - reads, p = host_->presents - presents;
    EXPECT_GT(calls, 10000);
    EXPECT_GE(r, 10);
    EXPECT_LE(r, 110);
    EXPECT_GE(p, 2);
    EXPECT_LE(p, 6);
}

// A write with the sleep after it: the bytes go, then the wait ends as
// pc_wait's does, at once when something waits and after ms otherwise.
TEST_F(WaitTest, AWriteAndTheSleepAfterIt) {
    struct Case {
        const char* what;
        bool input, wake;
        int min_ms, max_ms;
    } cases[] = {
        {"nothing arrives", false, false, 25, 400},  // the ms clock may tick meanwhile
        {"host input waits", true, false, 0, 25},
        {"a wake descriptor is readable", false, true, 0, 25},
    };
    for (const Case& c : cases) {
        int out[2], w[2];
        ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
        ASSERT_EQ(pipe2(w, O_NONBLOCK), 0);
        pc_add_wake_fd(w[0]);
        kbd_clear();
        if (c.input) (void)!write(p_[1], "q", 1);
        if (c.wake) (void)!write(w[1], "!", 1);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(pc_write_wait(out[1], "AT\r", 3, 30), 3) << c.what;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
        EXPECT_GE(ms, c.min_ms) << c.what;
        EXPECT_LT(ms, c.max_ms) << c.what;
        char got[8] = {};
        EXPECT_EQ(read(out[0], got, sizeof got), 3) << c.what;
        EXPECT_STREQ(got, "AT\r") << c.what;
        EXPECT_EQ(kbd_count(), c.input ? 1 : 0) << c.what << ": input is decoded as by pc_wait";
        pc_del_wake_fd(w[0]);
        for (int fd : {out[0], out[1], w[0], w[1]}) close(fd);
    }
}

// A frame owed when the write comes is drawn after it: the bytes first.
TEST_F(WaitTest, AFrameOwedIsDrawnAfterTheWrite) {
    int out[2];
    ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
    int queued_at_frame = -1;
    host_->on_present = [&] { ioctl(out[0], FIONREAD, &queued_at_frame); };
    for (int ms : {5, 0}) {
        pc_sleep_ms(25);  // past the frame pace
        queued_at_frame = -1;
        pc_vid().ch[0][0] = static_cast<uint8_t>('0' + ms);
        pc_touch();
        int presents = host_->presents;
        EXPECT_EQ(pc_write_wait(out[1], "w", 1, ms), 1);
        EXPECT_EQ(host_->presents, presents + 1) << ms << ": the frame is drawn";
        EXPECT_EQ(queued_at_frame, 1) << ms << ": after the byte went";
        char b;
        EXPECT_EQ(read(out[0], &b, 1), 1);
    }
    host_->on_present = nullptr;
    close(out[0]);
    close(out[1]);
}

// The end of a burst is drawn once nothing has come for a moment, not when
// the rest of the 20 ms pace has run out; pieces that come closer together
// than that are still drawn at the pace, not at every wake-up.
TEST_F(WaitTest, ABurstsEndIsDrawnOnceNothingComes) {
    using Clock = std::chrono::steady_clock;
    int w[2];
    ASSERT_EQ(pipe2(w, O_NONBLOCK), 0);
    pc_add_wake_fd(w[0]);
    pc_flush();
    pc_vid().ch[2][2]++;
    pc_touch();
    Clock::time_point drawn{};
    host_->on_present = [&] { drawn = Clock::now(); };
    auto t0 = Clock::now();
    EXPECT_EQ(pc_wait(60), 0);
    ASSERT_NE(drawn, Clock::time_point{}) << "the change was never drawn";
    EXPECT_LT(drawn - t0, std::chrono::milliseconds(15))
        << "drawn at the pace's end, not when quiet";

    std::atomic<bool> stop{false};
    std::thread piece([&] {
        while (!stop) {
            (void)!write(w[1], "!", 1);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int presents = host_->presents, wakes = 0;
    t0 = Clock::now();
    while (Clock::now() - t0 < std::chrono::milliseconds(60)) {
        if (pc_wait(50) == 1) ++wakes;
        pc_vid().ch[3][3]++;
        pc_touch();
    }
    stop = true;
    piece.join();
    EXPECT_GT(wakes, 20);
    EXPECT_LE(host_->presents - presents, 8) << wakes << " wake-ups";
    host_->on_present = nullptr;
    pc_del_wake_fd(w[0]);
    close(w[0]);
    close(w[1]);
}

TEST_F(WaitTest, AFailedWriteSaysWhyAndStillSleeps) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);  // no reader: the write fails with EPIPE
    auto t0 = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(pc_write_wait(out[1], "x", 1, 30), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(25));
    close(out[1]);
}

// Nothing the sleep watched stays watched after it: a pipe whose reader
// was among the descriptors is really closed once its owner closes it.
TEST_F(WaitTest, TheSleepKeepsNoHoldOnWhatItWatched) {
    int out[2], w[2];
    ASSERT_EQ(pipe2(out, O_NONBLOCK), 0);
    ASSERT_EQ(pipe2(w, O_NONBLOCK), 0);
    pc_add_wake_fd(w[0]);
    EXPECT_EQ(pc_write_wait(out[1], "x", 1, 5), 1);
    pc_del_wake_fd(w[0]);
    close(w[0]);
    errno = 0;
    EXPECT_EQ(write(w[1], "!", 1), -1) << "the read end would still be open";
    EXPECT_EQ(errno, EPIPE);
    for (int fd : {out[0], out[1], w[1]}) close(fd);
}

TEST_F(WaitTest, SignalsBecomeCtrlBreak) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        kbd_clear();
        raise(sig);
        EXPECT_EQ(pc_wait(1000), 1) << sig;
        uint16_t w = 0xFFFF;
        ASSERT_TRUE(kbd_pop(&w)) << sig;
        EXPECT_EQ(w, 0);
        raise(sig);
        Regs st = regs(0x0100);
        EXPECT_FALSE(call(0x16, st) & kFlagZero) << "the key test sees it too";
        EXPECT_EQ(st.ax, 0);
    }
}

TEST_F(WaitTest, BrokenPipeIsNotFatal) {
    int q[2];
    ASSERT_EQ(pipe(q), 0);
    close(q[0]);
    EXPECT_EQ(write(q[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(q[1]);
}

// Killed by the signal, or, under a sanitizer that chains after us, its report's exit.
bool died_of_crash(int st) {
    return WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st) != 0);
}

void throw_boom() {
    throw std::runtime_error("boom");
}
void let_nothing_escape() noexcept {
    throw_boom();
}

void first_action() {
    (void)!write(STDERR_FILENO, "[first]", 7);
}
void second_action() {
    (void)!write(STDERR_FILENO, "[second]", 8);
}

class ExitDeathTest : public WaitTest {
   protected:
    void SetUp() override {
        WaitTest::SetUp();
        host_->stop_mark = "[stop]";
    }
    void TearDown() override {
        host_->stop_mark = nullptr;
        WaitTest::TearDown();
    }
};

TEST_F(ExitDeathTest, ExitRunsActionsInReverseAndGivesTheHostBack) {
    EXPECT_EXIT(
        {
            pc_on_exit(first_action);
            pc_on_exit(second_action);
            pc_exit(7);
        },
        ::testing::ExitedWithCode(7), "\\[second\\]\\[first\\]\\[stop\\]");
    EXPECT_EXIT(
        {
            pc_on_exit(first_action);
            Regs r = regs(0x4C2A);
            call(0x21, r);
        },
        ::testing::ExitedWithCode(42), "\\[first\\]\\[stop\\]");
}

TEST_F(ExitDeathTest, EveryWayOutGivesTheHostBack) {
    EXPECT_EXIT(exit(3), ::testing::ExitedWithCode(3), "\\[stop\\]");
    EXPECT_DEATH(let_nothing_escape(), "\\[stop\\]");
    EXPECT_EXIT(raise(SIGSEGV), died_of_crash, "\\[stop\\]");
    EXPECT_EXIT(abort(), died_of_crash, "\\[stop\\]");
}

TEST_F(ExitDeathTest, ExitFlushesOpenFiles) {
    char tmpl[] = "/tmp/pc-exit-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    EXPECT_EXIT(
        {
            DFile* f = dos_fopen(tmpl, "w");
            dos_fputs("kept\n", f);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(slurp(tmpl), "kept\r\n");
    unlink(tmpl);
}

// Past the file size limit a write fails like one on a full disk: what fitted
// is kept, the process goes on and keeps its screen (no stop mark).
void write_past_limit(const char* name) {
    rlimit lim = {};
    lim.rlim_cur = lim.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &lim);
    static char block[3 * 4096];
    std::memset(block, 'x', sizeof block);
    DFile* f = dos_fopen(name, "wb");
    bool short_write = dos_fwrite(block, 1, sizeof block, f) < sizeof block;
    bool failed = (short_write || dos_fflush(f) == -1) && dos_fclose(f) == -1;
    bool told = std::strstr(dos_errtext(), "File too large") != nullptr;
    if (failed && told) (void)!write(STDERR_FILENO, "[failed]", 8);
    _exit(0);
}

TEST_F(ExitDeathTest, FileSizeLimitIsAFailedWriteNotAnEnd) {
    char tmpl[] = "/tmp/pc-fsize-XXXXXX";
    int fd = mkstemp(tmpl);
    close(fd);
    EXPECT_EXIT(write_past_limit(tmpl), ::testing::ExitedWithCode(0), "^\\[failed\\]$");
    EXPECT_EQ(slurp(tmpl), std::string(4096, 'x'));
    unlink(tmpl);
}

}  // namespace
