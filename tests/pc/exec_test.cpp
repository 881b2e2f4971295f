// Child programs through the command processor and DOS function 4Bh.
#include <gtest/gtest.h>

#include "pc_test_util.h"

namespace {

// Runs real child programs in two ways: pc_exec hands a command line to the command processor, and
// int 21h function 4Bh starts a named program with a command tail. Which shell is the processor
// depends on COMSPEC, so the fixture removes that variable before each test and puts it back
// afterwards, and the tests set it as they need. Results are judged by exit status, by error code
// and by the files the children leave behind.
class ExecTest : public TempDirTest {
   protected:
    void SetUp() override {
        TempDirTest::SetUp();
        saved_ = getenv("COMSPEC") ? getenv("COMSPEC") : "";
        unsetenv("COMSPEC");
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("COMSPEC");
        else
            setenv("COMSPEC", saved_.c_str(), 1);
        TempDirTest::TearDown();
    }

    // int 21h 4Bh with a parameter block whose command tail is tail.
    static uint16_t exec(const char* prog, const std::string& tail, Regs* out) {
        static uint8_t line[130];
        static uint8_t block[14];
        // The tail is stored as a length byte, the text and a CR that the length does not count.
        // The 130 bytes leave room for at most 128 characters.
        line[0] = static_cast<uint8_t>(tail.size());
        std::memcpy(line + 1, tail.data(), tail.size());
        line[1 + tail.size()] = '\r';
        uint16_t seg = pc_seg(line);
        block[2] = block[3] = 0;
        // The block holds the tail's address as offset then segment, each low byte first; the
        // offset is 0 because the text starts at its segment.
        block[4] = static_cast<uint8_t>(seg);
        block[5] = static_cast<uint8_t>(seg >> 8);
        Regs r = regs(0x4B00);
        r.ds = pc_seg(prog);
        r.es = pc_seg(block);
        uint16_t flags = call(0x21, r);
        *out = r;
        return flags;
    }

    // Empty stands for a variable that was unset or empty; TearDown unsets it in both cases.
    std::string saved_;
};

TEST_F(ExecTest, ComspecChoice) {
    setenv("COMSPEC", "/bin/bash", 1);
    EXPECT_EQ(pc_comspec(), "/bin/bash");
    unsetenv("COMSPEC");
    const char* shell = getenv("SHELL");
    std::string want = shell && *shell ? shell : "/bin/sh";
    EXPECT_EQ(pc_comspec(), want);
}

TEST_F(ExecTest, ExitStatusAndMissingCommand) {
    setenv("COMSPEC", "/bin/sh", 1);
    struct Case {
        const char* cmd;
        int status;
    } cases[] = {{"exit 3", 3},
                 {"true", 0},
                 {"no_such_command_talvorn_x 2>/dev/null", 127},
                 {"kill -TERM $$", 128 + SIGTERM}};
    // The shell in the last case kills itself, which is reported as 128 plus the signal number:
    // 128 + 15 = 143.
    for (const Case& c : cases) EXPECT_EQ(pc_exec(c.cmd), c.status) << c.cmd;
}

TEST_F(ExecTest, HostIsHandedOverAndTakenBack) {
    setenv("COMSPEC", "/bin/sh", 1);
    FakeHost* h = new FakeHost;
    pc_start(h);
    uint32_t before = pc_vid().changes;
    EXPECT_EQ(pc_exec("exit 0"), 0);
    EXPECT_EQ(h->suspends, 1);
    EXPECT_EQ(h->resumes, 1);
    EXPECT_NE(pc_vid().changes, before) << "the whole screen is drawn again";
}

TEST_F(ExecTest, ProcessorThatCannotStart) {
    setenv("COMSPEC", path("missing-shell").c_str(), 1);
    // -1 lies outside the range of exit statuses, so a failed start cannot be taken for a child's
    // result.
    EXPECT_EQ(pc_exec("true"), -1);
    EXPECT_NE(std::string(dos_errtext()).find("No such file or directory"), std::string::npos)
        << dos_errtext();
}

TEST_F(ExecTest, DosExecRunsThroughTheProcessorOrDirectly) {
    setenv("COMSPEC", "/bin/sh", 1);
    Regs r;
    EXPECT_FALSE(exec("/bin/sh", "/c echo hi > viashell.txt", &r) & kFlagCarry);
    EXPECT_EQ(slurp("viashell.txt"), "hi\n");
    // No such file is needed: the DOS name of the processor stands for the shell in COMSPEC.
    EXPECT_FALSE(exec("C:\\COMMAND.COM", "/C touch second.txt", &r) & kFlagCarry);
    EXPECT_TRUE(std::filesystem::exists("second.txt"));
    // A program other than the processor never has its tail read by a shell.
    EXPECT_FALSE(exec("/bin/true", "x; touch injected.txt", &r) & kFlagCarry);
    EXPECT_FALSE(std::filesystem::exists("injected.txt"));
    EXPECT_FALSE(exec("/usr/bin/touch", "direct.txt", &r) & kFlagCarry);
    EXPECT_TRUE(std::filesystem::exists("direct.txt"));
    EXPECT_TRUE(exec("C:\\NOWHERE\\PROG.EXE", "", &r) & kFlagCarry);
    // Error 3 means the directory is missing; below, the directory exists and the program does
    // not, which is error 2.
    EXPECT_EQ(r.ax, 3);
    EXPECT_TRUE(exec(path("prog.exe").c_str(), "", &r) & kFlagCarry);
    EXPECT_EQ(r.ax, 2);
}

}  // namespace
