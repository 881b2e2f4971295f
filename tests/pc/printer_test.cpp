// The printer's spooler ("|command"): the program never waits for it, its
// output never reaches our screen, and a Ctrl-Break signal ends any wait on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "pc_test_util.h"
#include "platform/pc/pc_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

class SpoolerTest : public TempDirTest {
   protected:
    void TearDown() override {
        for (pid_t p : started_) kill(p, SIGKILL);
        for (pid_t p : started_) waitpid(p, nullptr, 0);
        unsetenv("TALVORN_PRN");
        TempDirTest::TearDown();
    }
    // The spooler script writes its pid to the file "pid" first; it is ended
    // by that pid after the test if it still runs.
    void wire(const std::string& script) {
        setenv("TALVORN_PRN", ("|echo $$ > " + path("pid") + "; " + script).c_str(), 1);
    }
    pid_t spooler_pid() {
        std::string text;
        for (int i = 0; i < 400; ++i) {
            text = slurp(path("pid"));
            if (!text.empty() && text != "<missing>") break;
            pc_wait(25);
        }
        pid_t p = static_cast<pid_t>(std::atoi(text.c_str()));
        if (p > 0) started_.push_back(p);
        return p;
    }
    void reap_all() {
        for (int i = 0; i < 600 && prn_spoolers() > 0; ++i) pc_wait(50);
    }
    std::vector<pid_t> started_;
};

// A spooler that takes its time: the close is back long before it ends, the
// job reaches it whole, and once it has ended it is reaped (no zombie left).
TEST_F(SpoolerTest, SlowSpoolerIsNotWaitedForAndGetsTheWholeJob) {
    wire("sleep 6; exec cat > " + path("out"));
    std::string job;
    for (int i = 0; i < 200000; ++i) job += static_cast<char>('a' + i % 26);
    DFile* f = dos_fopen("PRN", "wb");
    ASSERT_NE(f, nullptr) << dos_errtext();
    auto t0 = Clock::now();
    EXPECT_EQ(dos_fwrite(job.data(), 1, job.size(), f), job.size());
    EXPECT_EQ(dos_fclose(f), 0) << dos_errtext();
    EXPECT_LT(seconds_since(t0), 3.0) << "the close waited for the spooler";
    pid_t pid = spooler_pid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(prn_spoolers(), 1);
    reap_all();
    EXPECT_EQ(prn_spoolers(), 0);
    EXPECT_EQ(slurp(path("out")), job);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "already reaped";
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(SpoolerTest, SpoolerOutputGoesNowhere) {
    wire("echo to-stdout; echo to-stderr >&2; exec cat > " + path("out"));
    Capture out(STDOUT_FILENO), err(STDERR_FILENO);
    DFile* f = dos_fopen("PRN", "w");
    ASSERT_NE(f, nullptr);
    dos_fputs("page\n", f);
    dos_fclose(f);
    reap_all();
    out.restore();
    err.restore();
    EXPECT_EQ(slurp(path("out")), "page\r\n");
    EXPECT_EQ(out.text().find("to-stdout"), std::string::npos) << out.text();
    EXPECT_EQ(err.text().find("to-stderr"), std::string::npos) << err.text();
}

// A spooler that never reads: the writer waits for room only until a
// Ctrl-Break signal comes, which then waits in the keyboard buffer.
TEST_F(SpoolerTest, SignalEndsAWriteToASpoolerThatDoesNotRead) {
    wire("exec sleep 60");
    DFile* f = dos_fopen("PRN", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_GT(spooler_pid(), 0);
    pid_t self = getpid();
    std::thread later([self] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(self, SIGTERM);
    });
    std::string big(4 << 20, 'x');
    auto t0 = Clock::now();
    size_t n = dos_fwrite(big.data(), 1, big.size(), f);
    double took = seconds_since(t0);
    later.join();
    EXPECT_LT(n, big.size());
    EXPECT_LT(took, 30.0) << "the write outlasted the signal";
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_NE(std::string(dos_errtext()).find("does not read"), std::string::npos) << dos_errtext();
    uint16_t w = 1;
    while (kbd_pop(&w) && w != 0) {
    }
    EXPECT_EQ(w, 0) << "the signal is the Ctrl-Break key word";
    t0 = Clock::now();
    pc_stop();
    EXPECT_LT(seconds_since(t0), 2.0) << "after a Ctrl-Break the end waits for no spooler";
}

// At the end of the program a spooler that never ends is waited for a
// bounded time, then left.
TEST_F(SpoolerTest, EndWaitsForASpoolerOnlySoLong) {
    wire("exec sleep 60");
    DFile* f = dos_fopen("PRN", "w");
    ASSERT_NE(f, nullptr);
    ASSERT_GT(spooler_pid(), 0);
    auto t0 = Clock::now();
    EXPECT_EQ(dos_fclose(f), 0);
    pc_stop();
    EXPECT_LT(seconds_since(t0), 30.0) << "the close and the end waited for the spooler";
    EXPECT_EQ(prn_spoolers(), 0) << "left, not kept";
}

}  // namespace
