// DOS standard output and input.
#include <gtest/gtest.h>
#include <pty.h>

#include "pc_test_util.h"

namespace {

// Checks the console as DOS programs see it: output through pc_con_puts and int 21h functions 02h,
// 09h and 40h, input through pc_con_read, and what pc_stop leaves in the shell. Output is compared
// both on the emulated screen and in the transcript. Input comes from a pipe on stdin or, with a
// terminal there, from the keyboard buffer. Tests that need a terminal start a FakeHost after the
// headless one of SetUp.
class ConsoleTest : public ::testing::Test {
   protected:
    void SetUp() override { pc_start(host_headless_create()); }
    void TearDown() override { pc_stop(); }
};

// Stands stdin in for the duration with the read end of a pipe holding data.
class StdinFrom {
   public:
    explicit StdinFrom(const std::string& data) {
        int p[2];
        EXPECT_EQ(pipe(p), 0);
        (void)!write(p[1], data.data(), data.size());
        // With the write end closed a reader meets end of file after the data instead of waiting
        // for more. The data must fit the pipe, since it is written before anyone reads.
        close(p[1]);
        saved_ = dup(STDIN_FILENO);
        dup2(p[0], STDIN_FILENO);
        close(p[0]);
    }
    ~StdinFrom() {
        // saved_ still refers to the real stdin, so the tests that follow get it back.
        dup2(saved_, STDIN_FILENO);
        close(saved_);
    }

   private:
    int saved_;
};

TEST_F(ConsoleTest, WriteGoesToTheScreenAndTheTranscript) {
    pc_con_puts("Cannot find it\nsecond");
    EXPECT_EQ(scr_trim(0), "Cannot find it");
    EXPECT_EQ(scr_trim(1), "second");
    EXPECT_EQ(pc_con_text(), "Cannot find it\nsecond");
    Regs dollar = regs(0x0900);
    const char* msg = "DOS$ignored";
    // Function 09h prints up to the '$', which is not shown itself.
    dollar.ds = pc_seg(msg);
    call(0x21, dollar);
    Regs ch = regs(0x0200, 0, 0, '!');
    call(0x21, ch);
    // Function 40h takes the handle in BX and the count in CX: 3 bytes to handle 1, standard
    // output.
    Regs h = regs(0x4000, 1, 3);
    h.ds = pc_seg("h1\n");
    EXPECT_FALSE(call(0x21, h) & kFlagCarry);
    EXPECT_EQ(h.ax, 3);
    EXPECT_EQ(scr_trim(1), "secondDOS!h1");
    EXPECT_EQ(pc_con_text(), "Cannot find it\nsecondDOS!h1\n");
}

TEST_F(ConsoleTest, ReadLinesFromPlainStdin) {
    StdinFrom in("7,1\r\nlonger line\n");
    char buf[64];
    // CR LF becomes one LF, so the five bytes of the line count as 4.
    EXPECT_EQ(pc_con_read(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "7,1\n");
    char small[5];
    // Five bytes hold 4 characters and the final NUL; the rest of the line must stay for the next
    // read.
    EXPECT_EQ(pc_con_read(small, sizeof small), 4);
    EXPECT_STREQ(small, "long");
    EXPECT_EQ(pc_con_read(buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "er line\n");
    EXPECT_EQ(pc_con_read(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

// With the terminal as stdin the keys come from the keyboard buffer, echoed.
TEST_F(ConsoleTest, ReadKeysWithEchoAndBackspace) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int saved = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    FakeHost* h = new FakeHost;
    h->terminal = true;
    pc_start(h);
    // Each word has the scan code high and the character low: a, b, Backspace, c, cursor up,
    // Enter. Backspace takes the b away and the cursor key has no character, which leaves "ac" and
    // the line end.
    for (uint16_t w : {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x4800, 0x1C0D}) kbd_push(w);
    // This x is pushed behind the Enter, so the first read must leave it for the second.
    kbd_push(0x1E78);
    char buf[16];
    int n = pc_con_read(buf, sizeof buf);
    kbd_push(0x2C1A);
    char rest[16];
    int m = pc_con_read(rest, sizeof rest);
    pc_stop();
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(slave);
    close(master);
    EXPECT_EQ(n, 3);
    EXPECT_STREQ(buf, "ac\n");
    EXPECT_EQ(scr_trim(0), "ac");
    EXPECT_EQ(m, 1) << "Ctrl-Z ends the input after what was typed";
    EXPECT_STREQ(rest, "x");
}

// What was written after the last whole-screen clear is shown again in the
// shell once the terminal is given back; earlier text is not.
TEST_F(ConsoleTest, TailReachesStdoutAfterStop) {
    FakeHost* h = new FakeHost;
    h->terminal = true;
    pc_start(h);
    pc_con_puts("about screen\n");
    // Function 06h with AL 0 clears a window, here from row 0, column 0 to row 24, column 79.
    Regs cls = regs(0x0600, 0x0700, 0, 0x184F);
    call(0x10, cls);
    pc_con_puts("Cannot find 'TALVORN.INI' file on default drive");
    Capture out(STDOUT_FILENO);
    pc_stop();
    // A second stop must neither print the text again nor stop the host again.
    pc_stop();
    out.restore();
    EXPECT_EQ(out.text(), "Cannot find 'TALVORN.INI' file on default drive");
    EXPECT_EQ(h->stops, 1);
}

// On the normal screen (colorset) the text is still there: nothing repeated.
TEST_F(ConsoleTest, NormalScreenStopRepeatsNothing) {
    FakeHost* h = new FakeHost;
    h->terminal = true;
    h->alt_screen = false;
    pc_start(h);
    pc_con_puts("Enter foreground,background  color numbers ( 1-8)\n");
    Capture out(STDOUT_FILENO);
    pc_stop();
    out.restore();
    EXPECT_EQ(out.text(), "");
}

TEST_F(ConsoleTest, HeadlessStopPrintsNothing) {
    pc_con_puts("quiet");
    Capture out(STDOUT_FILENO);
    pc_stop();
    out.restore();
    EXPECT_EQ(out.text(), "");
}

}  // namespace
