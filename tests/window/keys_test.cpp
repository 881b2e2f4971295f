/*
 * Checks how key words become key codes and how the keyboard queue is read. ki_chk and ki_next
 * look without taking, ki takes one key, and ki_cum takes a run of equal ones; Ctrl-Break is word
 * 0 and code -1. The last test replaces the scripted host with one fed through a pipe, to show
 * that a blocking ki sleeps until input comes.
 */
#include <sys/resource.h>

#include <thread>

#include "screen.h"

namespace {

using wtest::KitTest;

// A low byte other than 0 is the character; with a low byte of 0 the code is minus the scan code,
// so 0x3B00 gives -59. 0xE0 is the exception: with a scan code it marks an extended key (0x48E0
// gives -72), without one it is character 224.
TEST(KeyCodes, FromBiosKeyWords) {
    struct Case {
        uint16_t word;
        int16_t code;
    } cases[] = {
        {0x1E61, 'a'}, {0x1C0D, 13},   {0x011B, 27},   {0x2E03, 3},     // characters
        {0x3B00, -59}, {0x4400, -68},  {0x5400, -84},  {0x5D00, -93},   // F1, F10, Shift-F1/F10
        {0x5E00, -94}, {0x6700, -103}, {0x6800, -104}, {0x7100, -113},  // Ctrl-, Alt-F1/F10
        {0x2D00, -45}, {0x2E00, -46},  {0x1300, -19},  {0x1F00, -31},   // Alt-X, C, R, S
        {0x0F00, -15}, {0x7700, -119}, {0x48E0, -72},  {0x00E0, 224},   // Shift-Tab, Ctrl-Home
        {0x0000, -1},  {0x00FF, 255},                                   // Ctrl-Break
    };
    for (const Case& c : cases) EXPECT_EQ(key_code(c.word), c.code) << std::hex << c.word;
}

TEST_F(KitTest, TestingLooksWithoutTaking) {
    EXPECT_EQ(ki_chk(), 0);
    kbd_push(0x3B00);
    EXPECT_EQ(ki_chk(), -59);
    EXPECT_EQ(ki_chk(), -59);
    EXPECT_EQ(kbd_count(), 1);
    EXPECT_EQ(ki(), -59);
    EXPECT_EQ(kbd_count(), 0);
    kbd_push(0);
    EXPECT_EQ(ki_chk(), -1);
    EXPECT_EQ(ki(), -1) << "ki takes even the Ctrl-Break";
    EXPECT_EQ(ki_chk(), 0);
}

// A Ctrl-Break behind a key is what the test reports, so that every wait
// ends on it; the key itself still comes first to the reader that takes keys
// in order, and is not lost.
TEST_F(KitTest, ABreakBehindAKeyIsReportedFirst) {
    kbd_push(0x1E61);
    kbd_push(0x3B00);
    kbd_push(0);
    // ki_chk searches the whole queue for a break, while ki_next reports its head. Code that acts
    // on ki_chk must not expect ki to return the same key.
    EXPECT_EQ(ki_chk(), K_BREAK);
    EXPECT_EQ(ki_next(), 'a');
    EXPECT_EQ(kbd_count(), 3) << "nothing taken";
    EXPECT_EQ(ki(), 'a');
    EXPECT_EQ(ki_chk(), K_BREAK);
    EXPECT_EQ(ki_next(), -59);
    EXPECT_EQ(ki(), -59);
    EXPECT_EQ(ki_chk(), K_BREAK);
    EXPECT_EQ(ki(), K_BREAK);
    EXPECT_EQ(ki_chk(), 0);
    EXPECT_EQ(ki_next(), 0);
}

// A run ends at the first different key, so the Down behind the Up is not counted with the five
// before it. That leftover Down is then at the head of the 150 Ups: 101 of them go in one call,
// and 49 stay.
TEST_F(KitTest, CumulativeReadTakesTheIdenticalKeysBehind) {
    for (int i = 0; i < 5; ++i) kbd_push(0x5000);
    kbd_push(0x4800);
    kbd_push(0x5000);
    int n = 0;
    EXPECT_EQ(ki_cum(&n), -80);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(ki_cum(&n), -72);
    EXPECT_EQ(n, 1);
    for (int i = 0; i < 150; ++i) kbd_push(0x4800);
    EXPECT_EQ(ki_cum(&n), -80) << "the one left before";
    EXPECT_EQ(ki_cum(&n), -72);
    EXPECT_EQ(n, 101) << "at most 100 behind the first";
    EXPECT_EQ(kbd_count(), 49);
    EXPECT_EQ(ki_cum(nullptr), -72);
}

// A host whose keys arrive through a pipe, as a terminal's would.
struct PipeHost : Host {
    int fds[2] = {-1, -1};
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    PipeHost() { EXPECT_EQ(pipe(fds), 0); }
    ~PipeHost() override {
        close(fds[0]);
        close(fds[1]);
    }
    int input_fd() const override { return fds[0]; }
    void read_input() override {
        char c;
        // The cast keeps bytes from 0x80 up from being sign-extended into the scan code half of
        // the word. End of file or an error pushes nothing.
        if (read(fds[0], &c, 1) == 1) kbd_push(static_cast<uint8_t>(c));
    }
};

// User plus system time of the whole process, all threads included.
double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

TEST(KeyWait, SleepsUntilTheKeyArrives) {
    PipeHost* host = new PipeHost;
    pc_start(host);
    init_wfd();
    int wfd = host->fds[1];
    std::thread typist([wfd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(write(wfd, "k", 1), 1);
    });
    double cpu = cpu_seconds();
    int64_t t0 = pc_ms();
    EXPECT_EQ(ki(), 'k');
    int64_t waited = pc_ms() - t0;
    cpu = cpu_seconds() - cpu;
    typist.join();
    pc_stop();
    // The typist sleeps 300 ms but starts before the clock is read, so a little less is allowed.
    EXPECT_GE(waited, 250);
    // A loop that polled without sleeping would use about as much processor time as the wait
    // lasts, some 0.3 s.
    EXPECT_LT(cpu, 0.1) << "a wait of " << waited << " ms took " << cpu << " s of processor";
}

}  // namespace
