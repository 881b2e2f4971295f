// The DOS file layer: text and binary modes, DOS names, rename, devices.
#include <gtest/gtest.h>

#include "pc_test_util.h"
#include "platform/pc/pc_internal.h"
#include "quiet_fifo.h"

namespace {

using FilesTest = TempDirTest;

// Reads a whole file character by character and returns what the mode lets through. A failed open
// is recorded as a test failure and gives an empty string, so the caller's comparison still runs.
std::string read_all(const char* name, const char* mode) {
    DFile* f = dos_fopen(name, mode);
    EXPECT_NE(f, nullptr) << name << ": " << dos_errtext();
    if (!f) return "";
    std::string out;
    // c is an int, so that a byte of 0xFF stays apart from the negative value that ends the loop.
    for (int c; (c = dos_fgetc(f)) >= 0;) out += static_cast<char>(c);
    EXPECT_TRUE(dos_feof(f));
    dos_fclose(f);
    return out;
}

// Writes data in one call and closes the file. The count returned is of the bytes handed in, not
// of those stored: "one\ntwo\n" counts 8 in text mode though 10 reach the disk. A failed ASSERT
// leaves only this helper, and the test goes on.
void write_all(const char* name, const char* mode, const std::string& data) {
    DFile* f = dos_fopen(name, mode);
    ASSERT_NE(f, nullptr) << name << ": " << dos_errtext();
    EXPECT_EQ(dos_fwrite(data.data(), 1, data.size(), f), data.size());
    EXPECT_EQ(dos_fclose(f), 0);
}

TEST_F(FilesTest, TextModeBothWays) {
    struct Case {
        std::string disk, text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"lone\rcr\r\n", "lone\rcr\n"},
        {"cr at end\r", "cr at end\r"},
        {"stop\x1Ahere\r\n", "stop"},
        {"\r\r\n", "\r\n"},
    };
    // Reading as text drops a CR only when an LF follows directly, so "\r\r\n" keeps its first CR,
    // and 0x1A ends the text whatever comes after it.
    for (const Case& c : cases) {
        spit("t.txt", c.disk);
        EXPECT_EQ(read_all("t.txt", "r"), c.text);
        EXPECT_EQ(read_all("t.txt", "rb"), c.disk) << "binary is byte for byte";
    }
    write_all("w.txt", "w", "one\ntwo\n");
    EXPECT_EQ(slurp("w.txt"), "one\r\ntwo\r\n");
    // Appending translates line ends as well, and leaves what is already in the file alone.
    write_all("w.txt", "a", "three\n");
    EXPECT_EQ(slurp("w.txt"), "one\r\ntwo\r\nthree\r\n");
    write_all("b.bin", "wb", "x\ny\r\n");
    EXPECT_EQ(slurp("b.bin"), "x\ny\r\n");
}

// A CR LF split by the read buffer is still one line end.
TEST_F(FilesTest, LineEndAcrossTheBuffer) {
    // With a buffer of 4096 bytes, a pad of 4095 makes the CR its last byte and the LF the first
    // of the next fill; the other two pads put the pair just before and just after that point.
    for (size_t pad : {4094, 4095, 4096}) {
        spit("big.txt", std::string(pad, 'x') + "\r\nz\r\n");
        EXPECT_EQ(read_all("big.txt", "rt"), std::string(pad, 'x') + "\nz\n") << pad;
    }
}

TEST_F(FilesTest, BinaryKeepsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The 512 bytes include CR, LF and 0x1A, which text mode would change or stop at.
    write_all("all.bin", "wb", all + all);
    EXPECT_EQ(slurp("all.bin"), all + all);
    DFile* f = dos_fopen("all.bin", "rb");
    ASSERT_NE(f, nullptr);
    std::string back(512, '\0');
    // The result counts items and not bytes: 256 items of 2 bytes fill all 512.
    EXPECT_EQ(dos_fread(back.data(), 2, 256, f), 256u);
    EXPECT_EQ(back, all + all);
    EXPECT_EQ(dos_fread(back.data(), 1, 1, f), 0u);
    EXPECT_TRUE(dos_feof(f));
    dos_fclose(f);
}

TEST_F(FilesTest, GetsSeekTellAndPrintf) {
    spit("l.txt", "first\r\nsecond line\r\n\x1A");
    DFile* f = dos_fopen("l.txt", "r");
    ASSERT_NE(f, nullptr);
    // Room for seven characters and the closing zero, so "second line" has to come in two pieces.
    char buf[8];
    EXPECT_STREQ(dos_fgets(buf, sizeof buf, f), "first\n");
    // The position counts bytes on disk: "first\r\n" is 7, although the caller got 6 characters.
    EXPECT_EQ(dos_ftell(f), 7);
    EXPECT_STREQ(dos_fgets(buf, sizeof buf, f), "second ");
    EXPECT_STREQ(dos_fgets(buf, sizeof buf, f), "line\n");
    // The 0x1A after the last line ends the text, so there is no further line to return.
    EXPECT_EQ(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_EQ(dos_fseek(f, 0, SEEK_SET), 0);
    // Going back with a seek also clears the end-of-file state, and reading can start again.
    EXPECT_FALSE(dos_feof(f));
    EXPECT_EQ(dos_fgetc(f), 'f');
    dos_fclose(f);
    DFile* w = dos_fopen("p.txt", "w+");
    ASSERT_NE(w, nullptr);
    // Counts the characters of "42-x\n" before the LF becomes CR LF on disk.
    EXPECT_EQ(dos_fprintf(w, "%d-%s\n", 42, "x"), 5);
    EXPECT_EQ(dos_fputs("end", w), 0);
    EXPECT_EQ(dos_fputc('!', w), '!');
    // The seek stands between writing and reading on the same stream; what was written must be
    // readable after it.
    EXPECT_EQ(dos_fseek(w, 0, SEEK_SET), 0);
    char line[32];
    EXPECT_STREQ(dos_fgets(line, sizeof line, w), "42-x\n");
    EXPECT_EQ(dos_fclose(w), 0);
    EXPECT_EQ(slurp("p.txt"), "42-x\r\nend!");
}

TEST_F(FilesTest, DosNamesAndCaseInsensitiveLookup) {
    std::filesystem::create_directory("Sub");
    spit("Sub/Talvorn.Ini", "k=v\r\n");
    for (const char* name :
         {"Sub\\Talvorn.Ini", "SUB\\TALVORN.INI", "C:sub/talvorn.ini", "sub\\talvorn.INI"}) {
        EXPECT_EQ(read_all(name, "r"), "k=v\n") << name;
    }
    // The path is returned with the spelling found on disk, not the one asked for.
    EXPECT_EQ(dos_path("SUB\\TALVORN.INI"), "Sub/Talvorn.Ini");
    std::string abs = "C:" + dir_ + "\\SUB\\talvorn.ini";
    for (char& c : abs) c = c == '/' ? '\\' : c;
    EXPECT_EQ(read_all(abs.c_str(), "r"), "k=v\n");
    write_all("SUB\\NEW.TXT", "w", "n\n");
    EXPECT_EQ(slurp("Sub/NEW.TXT"), "n\r\n") << "existing directory, new name as written";
    EXPECT_EQ(dos_fopen("NOSUCH\\X.TXT", "w"), nullptr);
    // The file is in Sub only, and the lookup does not search other directories. The error text
    // begins with the name as the caller gave it.
    EXPECT_EQ(dos_fopen("talvorn.ini", "r"), nullptr);
    EXPECT_STREQ(dos_errtext(), "talvorn.ini: No such file or directory");
    EXPECT_EQ(dos_fopen("Sub", "r"), nullptr) << "a directory is not a file";
    EXPECT_EQ(dos_fopen("x", "q"), nullptr);
}

TEST_F(FilesTest, RenameNeverReplaces) {
    spit("msg1.rdy", "one");
    spit("msg2.snt", "two");
    // The target is looked up without regard to case too; otherwise the directory would hold two
    // files that DOS cannot tell apart.
    EXPECT_EQ(dos_rename("MSG1.RDY", "MSG2.SNT"), -1) << "the target exists in another case";
    EXPECT_EQ(slurp("msg1.rdy"), "one");
    EXPECT_EQ(slurp("msg2.snt"), "two");
    EXPECT_EQ(dos_rename("msg1.rdy", "msg2.snt"), -1);
    EXPECT_NE(std::string(dos_errtext()).find("msg2.snt"), std::string::npos) << dos_errtext();
    // The source is found in any case, but the new name is stored as written.
    EXPECT_EQ(dos_rename("MSG1.RDY", "MSG1.SNT"), 0);
    EXPECT_EQ(slurp("MSG1.SNT"), "one");
    EXPECT_FALSE(std::filesystem::exists("msg1.rdy"));
    EXPECT_EQ(dos_rename("gone.rdy", "x.snt"), -1);
    EXPECT_EQ(dos_remove("msg2.SNT"), 0);
    EXPECT_FALSE(std::filesystem::exists("msg2.snt"));
    EXPECT_EQ(dos_remove("msg2.snt"), -1);
}

TEST_F(FilesTest, PrinterNamesWriteToTheWiredFile) {
    std::string out = path("out.prn");
    setenv("TALVORN_PRN", out.c_str(), 1);
    // A device name counts in any case, with or without a colon, and even behind a directory that
    // does not exist.
    const char* names[] = {"PRN", "prn:", "LPT1", "C:\\ANY\\lpt1:"};
    for (const char* n : names) {
        DFile* f = dos_fopen(n, "w");
        ASSERT_NE(f, nullptr) << n << ": " << dos_errtext();
        dos_fprintf(f, "%s\n", n);
        EXPECT_EQ(dos_fclose(f), 0);
    }
    write_all("PRN", "wb", "raw\n");
    unsetenv("TALVORN_PRN");
    // Each open was with "w" or "wb", yet all five jobs are there in order: opening the printer
    // does not empty its file. Only the binary job keeps its bare LF.
    EXPECT_EQ(slurp(out), "PRN\r\nprn:\r\nLPT1\r\nC:\\ANY\\lpt1:\r\nraw\n");
    EXPECT_EQ(dos_path("PRN"), "talvorn.prn") << "the default";
}

TEST_F(FilesTest, PrinterWriteFailuresAreReported) {
    // /dev/full opens normally and fails each write with "no space left", so the error appears
    // only when the buffer is written out.
    setenv("TALVORN_PRN", "/dev/full", 1);
    DFile* f = dos_fopen("PRN", "w");
    ASSERT_NE(f, nullptr);
    dos_fputs("lost\n", f);
    // The text sat in the buffer until here, so the flush is the first to fail, and the close
    // reports the failure once more.
    EXPECT_EQ(dos_fflush(f), -1);
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_STREQ(dos_errtext(), "PRN: No space left on device");
    Regs p = regs('x', 0, 0, 0);
    call(0x17, p);
    // The printer status in AH: 0x08 is an I/O error and 0x01 a time-out.
    EXPECT_EQ(reg_hi(p.ax), 0x09);
    Regs s = regs(0x0200);
    call(0x17, s);
    EXPECT_EQ(reg_hi(s.ax), 0x09) << "the failure stays until the printer is initialised";
    setenv("TALVORN_PRN", path("ok.prn").c_str(), 1);
    Regs init = regs(0x0100);
    call(0x17, init);
    // 0x90 is the status of a ready printer, 0x80 for not busy and 0x10 for selected.
    EXPECT_EQ(reg_hi(init.ax), 0x90);
    // All three printer ports lead to the same file, which is why it ends up holding "012".
    for (uint16_t port : {0, 1, 2}) {
        Regs c = regs(static_cast<uint16_t>('0' + port), 0, 0, port);
        call(0x17, c);
        EXPECT_EQ(reg_hi(c.ax), 0x90);
    }
    pc_stop();
    unsetenv("TALVORN_PRN");
    EXPECT_EQ(slurp(path("ok.prn")), "012");
}

// Closing never waits for the spooler; it is reaped by the sleeps that follow.
void reap_spoolers() {
    // At most 600 waits of 50 ms, 30 seconds in all, so a spooler that hangs fails the test
    // instead of stopping it.
    for (int i = 0; i < 600 && prn_spoolers() > 0; ++i) pc_wait(50);
    EXPECT_EQ(prn_spoolers(), 0) << "a spooler was never reaped";
}

TEST_F(FilesTest, PrinterPipesToASpooler) {
    // A value that starts with '|' is a command which gets the job on its standard input.
    setenv("TALVORN_PRN", ("|cat > " + path("spool.out")).c_str(), 1);
    write_all("PRN", "w", "job\n");
    reap_spoolers();
    EXPECT_EQ(slurp(path("spool.out")), "job\r\n");
    // A bad end is told at the close when the spooler has ended by then,
    // else at the next close once it has been reaped.
    setenv("TALVORN_PRN", "|exit 3", 1);
    DFile* f = dos_fopen("PRN", "w");
    ASSERT_NE(f, nullptr);
    int first = dos_fclose(f);
    // Copied at once, because the next open and close may replace the error text.
    std::string told = dos_errtext();
    reap_spoolers();
    setenv("TALVORN_PRN", ("|cat > " + path("next.out")).c_str(), 1);
    DFile* next = dos_fopen("PRN", "w");
    ASSERT_NE(next, nullptr);
    int second = dos_fclose(next);
    if (first == 0) told = dos_errtext();
    // Whether the command has ended by the first close is a matter of timing, so the test accepts
    // the report from either close, but not from both and not from none.
    EXPECT_EQ((first == -1) + (second == -1), 1) << "told once: " << first << " " << second;
    EXPECT_NE(told.find("status 3"), std::string::npos) << told;
    // More than the pipe holds, to a spooler that reads nothing.
    setenv("TALVORN_PRN", "|exit 0", 1);
    DFile* g = dos_fopen("PRN", "w");
    ASSERT_NE(g, nullptr);
    // 3 MiB, far more than a pipe takes, so the writes cannot all succeed by just filling it.
    std::string big(3 << 20, 'x');
    dos_fwrite(big.data(), 1, big.size(), g);
    EXPECT_EQ(dos_fclose(g), -1) << "the spooler left without reading";
    reap_spoolers();
    unsetenv("TALVORN_PRN");
}

TEST_F(FilesTest, NulSwallowsAndReadsNothing) {
    write_all("NUL", "w", "gone");
    write_all("c:\\nul", "wb", "gone");
    EXPECT_EQ(read_all("NUL", "r"), "");
    EXPECT_FALSE(std::filesystem::exists("NUL"));
}

TEST_F(FilesTest, CloseAllFlushes) {
    DFile* f = dos_fopen("open.txt", "w");
    ASSERT_NE(f, nullptr);
    dos_fputs("pending\n", f);
    // Nothing is on disk yet, which shows that the text was still in the buffer and that
    // dos_closeall wrote it. f is not closed again afterwards.
    EXPECT_EQ(slurp("open.txt"), "");
    dos_closeall();
    EXPECT_EQ(slurp("open.txt"), "pending\r\n");
}

}  // namespace

namespace {

// Ends the test process if an open blocks (SIGALRM's default action).
struct Watchdog {
    explicit Watchdog(unsigned s) { alarm(s); }
    // Cancels the pending alarm, which would otherwise end the process during a later test.
    ~Watchdog() { alarm(0); }
};

// A FIFO nobody reads is a write target that fails at once; one is never
// opened for reading. Each way in: streams, the printer, DOS handles.
TEST_F(FilesTest, FifoWithoutPeerNeverBlocksAnOpen) {
    Watchdog dog(20);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // A plain open for writing would wait here until a reader came; each mode must return with an
    // error instead.
    for (const char* mode : {"w", "a", "wb"}) {
        EXPECT_EQ(dos_fopen("fifo", mode), nullptr) << mode;
        EXPECT_NE(std::string(dos_errtext()).find("no program is reading this FIFO"),
                  std::string::npos)
            << mode << ": " << dos_errtext();
    }
    setenv("TALVORN_PRN", path("fifo").c_str(), 1);
    EXPECT_EQ(dos_fopen("PRN", "w"), nullptr);
    EXPECT_NE(std::string(dos_errtext()).find("no program is reading this FIFO"), std::string::npos)
        << dos_errtext();
    Regs p = regs('x');
    call(0x17, p);
    EXPECT_EQ(reg_hi(p.ax), 0x09) << "the BIOS printer fails";
    unsetenv("TALVORN_PRN");
    static char name[] = "FIFO";
    Regs h = regs(0x3D01, 0, 0, 0);
    h.ds = pc_seg(name);
    EXPECT_TRUE(call(0x21, h) & kFlagCarry) << "DOS open for writing";
    EXPECT_EQ(dos_fopen("fifo", "r"), nullptr);
}

// A read of anything but a regular file could wait for ever (a FIFO whose
// writer is quiet, a tty): it is refused at once, by streams and by DOS
// handles alike. NUL and writes to a device stay. The FIFO has a writer
// that holds it open, so a read that got through would hang.
TEST_F(FilesTest, OnlyRegularFilesOpenForReading) {
    Watchdog dog(20);
    spit("plain.txt", "text\r\n");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    QuietFifo fifo(path("fifo"));
    struct Case {
        const char* name;
        const char* mode;
        const char* refused;  // in dos_errtext, or nullptr: it opens
    } cases[] = {
        {"plain.txt", "rb", nullptr},
        {"PLAIN.TXT", "r", nullptr},
        {"NUL", "rb", nullptr},
        {"/dev/null", "wb", nullptr},
        {"/dev/null", "a", nullptr},
        {"fifo", "rb", "fifo: a FIFO, not a regular file"},
        {"FIFO", "rt", "FIFO: a FIFO, not a regular file"},
        {"/dev/null", "rb", "/dev/null: a character device, not a regular file"},
        {"/dev/null", "r+", "a character device"},
        {"/dev/tty", "r", "a character device"},
        {"sub", "rb", "sub: Is a directory"},
        {"sub", "w", "Is a directory"},
    };
    for (const Case& c : cases) {
        DFile* f = dos_fopen(c.name, c.mode);
        if (!c.refused) {
            EXPECT_NE(f, nullptr) << c.name << " " << c.mode << ": " << dos_errtext();
            if (!f) continue;
            if (c.mode[0] == 'r') {
                // The first character tells that the right thing was opened: NUL is at its end at
                // once, and plain.txt begins with 't'.
                EXPECT_EQ(dos_fgetc(f), c.name[0] == 'N' ? -1 : 't') << c.name;
            }
            dos_fclose(f);
            continue;
        }
        EXPECT_EQ(f, nullptr) << c.name << " " << c.mode;
        if (f) dos_fclose(f);
        EXPECT_NE(std::string(dos_errtext()).find(c.refused), std::string::npos)
            << c.name << " " << c.mode << ": " << dos_errtext();
    }
    // The DOS handle open for reading: access denied (5), as for a directory.
    for (const char* name : {"fifo", "sub", "/dev/null"}) {
        static char arg[64];
        std::snprintf(arg, sizeof arg, "%s", name);
        Regs h = regs(0x3D00);
        h.ds = pc_seg(arg);
        EXPECT_TRUE(call(0x21, h) & kFlagCarry) << name;
        // 5 is access denied; 2 would wrongly say that the file is not there.
        EXPECT_EQ(h.ax, 5) << name;
    }
}

TEST_F(FilesTest, KindOfAFileThatIsNotRegular) {
    spit("plain.txt", "x");
    ASSERT_EQ(mkdir(path("sub").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* kind;
    } cases[] = {
        {"plain.txt", nullptr},
        {"missing", nullptr},
        {"sub", "a directory"},
        {"FIFO", "a FIFO"},
        {"/dev/null", "a character device"},
    };
    for (const auto& c : cases) {
        // A null result covers both a regular file and a missing one, so it does not show that a
        // file exists.
        const char* k = dos_kind(c.name);
        EXPECT_STREQ(k ? k : "(none)", c.kind ? c.kind : "(none)") << c.name;
    }
}

// With a reader there, the FIFO is an ordinary target.
TEST_F(FilesTest, FifoWithAReaderTakesTheWrite) {
    Watchdog dog(20);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // The reader opens first and without blocking, as no writer is there yet; its presence is what
    // lets the open for writing succeed.
    int rd = open(path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    write_all("fifo", "w", "through\n");
    char buf[32] = {};
    // "through\n" is 8 characters and goes out as 9 bytes, because text mode adds the CR for a
    // FIFO as well.
    EXPECT_EQ(read(rd, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "through\r\n");
    close(rd);
}

}  // namespace
