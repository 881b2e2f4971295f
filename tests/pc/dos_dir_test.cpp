// DOS directory searches, drive and directory functions, handle I/O.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <vector>

#include "pc_test_util.h"

namespace {

// Points DOS's disk transfer area at dta_ before each test, so a search leaves its state and the
// entry it found where the test can read them. Most tests fill a register set with regs, send it
// through dos and look at the carry flag, then at AX for the error or the result.
class DosDirTest : public TempDirTest {
   protected:
    void SetUp() override {
        TempDirTest::SetUp();
        Regs r = regs(0x1A00);
        r.ds = pc_seg(dta_);
        call(0x21, r);
    }

    // One find-first and find-next until the end: the names, and the error
    // that ended the search.
    std::vector<std::string> find(const char* pattern, uint16_t attrs, uint16_t* err = nullptr) {
        std::vector<std::string> names;
        Regs r = regs(0x4E00, 0, attrs);
        r.ds = pc_seg(pattern);
        // The first pass sends find-first with the pattern, the later ones find-next, which needs
        // no pattern because the search is kept in the transfer area. Carry ends the loop, with
        // the error still in AX.
        for (uint16_t flags = call(0x21, r); !(flags & kFlagCarry); flags = call(0x21, r)) {
            // The found name starts at byte 30 of the area and ends with a zero byte.
            names.push_back(reinterpret_cast<const char*>(dta_ + 30));
            r = regs(0x4F00);
        }
        if (err) *err = r.ax;
        return names;
    }

    // Calls interrupt 21h and returns the flags. A string given as s is passed through DS alone;
    // DX stays as the caller set it.
    static uint16_t dos(Regs& r, const char* s = nullptr) {
        if (s) r.ds = pc_seg(s);
        return call(0x21, r);
    }

    uint8_t dta_[128] = {};
};

TEST_F(DosDirTest, FindMatchesCaseInsensitivelyAndOnly83Names) {
    for (const char* f :
         {"msg1.rdy", "MSG2.RDY", "Msg3.Rdy", "msg4.snt", "longname.rdy", "toolongname.rdy",
          "a.b.rdy", ".hidden.rdy", "x.rdyy", "sp ace.rdy", "noext"}) {
        spit(f, "12345");
    }
    std::filesystem::create_directory("dir.rdy");
    using V = std::vector<std::string>;
    // Six of the files fit 8.3: the four MSG files, LONGNAME.RDY and NOEXT. The others have too
    // long a base or extension, a second dot, a leading dot or a space. Names come back in upper
    // case and sorted.
    EXPECT_EQ(find("*.RDY", 0), (V{"LONGNAME.RDY", "MSG1.RDY", "MSG2.RDY", "MSG3.RDY"}));
    // Attribute 0x10 adds directories to the files, it does not select them alone.
    EXPECT_EQ(find("*.rdy", 0x10),
              (V{"DIR.RDY", "LONGNAME.RDY", "MSG1.RDY", "MSG2.RDY", "MSG3.RDY"}));
    EXPECT_EQ(find("MSG?.*", 0), (V{"MSG1.RDY", "MSG2.RDY", "MSG3.RDY", "MSG4.SNT"}));
    // "*.*" also matches NOEXT, which has no extension, and still leaves out the directory.
    EXPECT_EQ(find("*.*", 0).size(), 6u);
    EXPECT_EQ(find("msg4.snt", 0), (V{"MSG4.SNT"}));
    // Three different failures: a wildcard that matches nothing gives 0x12, a plain name that is
    // not there gives 2, and a directory that is not there gives 3.
    uint16_t err = 0;
    EXPECT_TRUE(find("*.XYZ", 0, &err).empty());
    EXPECT_EQ(err, 0x12);
    EXPECT_TRUE(find("nothere.txt", 0, &err).empty());
    EXPECT_EQ(err, 2);
    EXPECT_TRUE(find("NODIR\\*.*", 0, &err).empty());
    EXPECT_EQ(err, 3);
}

TEST_F(DosDirTest, FindFillsTheEntry) {
    // More than 65535 bytes, so the size is right only if both words of the field are filled.
    spit("stamp.txt", std::string(70000, 'x'));
    tm when{};
    when.tm_year = 1995 - 1900;
    when.tm_mon = 6;
    when.tm_mday = 14;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 31;
    when.tm_isdst = -1;
    timespec ts[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "stamp.txt", ts, 0), 0);
    std::filesystem::create_directory("Sub");
    // A full path with drive, backslashes, a directory in another case and a step back up must
    // still lead to the file.
    std::string pattern = "C:" + dir_ + "\\SUB\\..\\STAMP.*";
    for (char& c : pattern) c = c == '/' ? '\\' : c;
    ASSERT_EQ(find(pattern.c_str(), 0).size(), 1u);
    // The search above ran to its end, so a new find-first fills the area with the entry checked
    // below.
    Regs first = regs(0x4E00);
    ASSERT_FALSE(dos(first, "stamp.txt") & kFlagCarry);
    uint32_t size;
    std::memcpy(&size, dta_ + 26, 4);
    EXPECT_EQ(size, 70000u);
    EXPECT_EQ(dta_[21], 0);
    uint16_t time = static_cast<uint16_t>(dta_[22] | dta_[23] << 8);
    uint16_t date = static_cast<uint16_t>(dta_[24] | dta_[25] << 8);
    // The date packs years since 1980, month and day: 15 << 9 | 7 << 5 | 14 is 7918. The time
    // stores seconds in steps of two, so 31 becomes 15.
    EXPECT_EQ(date, (1995 - 1980) << 9 | 7 << 5 | 14);
    EXPECT_EQ(time, 13 << 11 | 45 << 5 | 15);
    Regs get = regs(0x2F00);
    dos(get);
    EXPECT_EQ(pc_ptr(get.es, get.bx), dta_);
}

TEST_F(DosDirTest, SearchesInTwoAreasDoNotMix) {
    for (const char* f : {"a.one", "b.one", "c.two"}) spit(f, "");
    uint8_t other[128] = {};
    Regs set = regs(0x1A00);
    set.ds = pc_seg(dta_);
    Regs first = regs(0x4E00);
    ASSERT_FALSE(dos(first, "*.ONE") & kFlagCarry);
    Regs to_other = regs(0x1A00);
    to_other.ds = pc_seg(other);
    dos(to_other);
    Regs two = regs(0x4E00);
    ASSERT_FALSE(dos(two, "*.TWO") & kFlagCarry);
    EXPECT_STREQ(reinterpret_cast<char*>(other + 30), "C.TWO");
    // Back in the first area the search goes on with B.ONE, though another search was started in
    // between: its state belongs to the area and not to the machine as a whole.
    dos(set);
    Regs next = regs(0x4F00);
    ASSERT_FALSE(dos(next) & kFlagCarry);
    EXPECT_STREQ(reinterpret_cast<char*>(dta_ + 30), "B.ONE");
    // Wipes only the first 21 bytes, where DOS keeps the state of the search; the entry found last
    // stays behind them.
    std::memset(dta_, 0, 21);
    Regs junk = regs(0x4F00);
    EXPECT_TRUE(dos(junk) & kFlagCarry) << "a DTA that holds no search";
    EXPECT_EQ(junk.ax, 0x12);
}

TEST_F(DosDirTest, DriveAndCurrentDirectory) {
    Regs drv = regs(0x1900);
    dos(drv);
    // Functions 19h and 0Eh count drives from 0 for A:, so 2 is C:.
    EXPECT_EQ(reg_lo(drv.ax), 2);
    Regs sel = regs(0x0E00, 0, 0, 0);
    dos(sel);
    dos(drv);
    EXPECT_EQ(reg_lo(drv.ax), 2) << "stays on C:";
    std::filesystem::create_directory("Work");
    Regs cd = regs(0x3B00);
    ASSERT_FALSE(dos(cd, "WORK") & kFlagCarry);
    char cwd[64];
    // Function 47h counts differently: 0 is the current drive and 3 is C:, while 1, tried below,
    // is A: and fails.
    for (uint16_t drive : {0, 3}) {
        Regs get = regs(0x4700, 0, 0, drive);
        get.ds = pc_seg(cwd);
        ASSERT_FALSE(dos(get) & kFlagCarry);
        // DOS reports the directory without the drive and without the leading backslash, hence
        // substr(1). The case is the one on disk, not the one given to the change of directory.
        std::string want = dir_.substr(1) + "/Work";
        for (char& c : want) c = c == '/' ? '\\' : c;
        EXPECT_EQ(std::string(cwd), want);
    }
    Regs bad = regs(0x4700, 0, 0, 1);
    bad.ds = pc_seg(cwd);
    EXPECT_TRUE(dos(bad) & kFlagCarry);
    std::string deep(70, 'd');
    std::filesystem::create_directory(deep);
    Regs cd2 = regs(0x3B00);
    ASSERT_FALSE(dos(cd2, deep.c_str()) & kFlagCarry);
    // Filled with a known letter, so that a write to the last byte would show.
    std::memset(cwd, 'Z', sizeof cwd);
    Regs longer = regs(0x4700);
    longer.ds = pc_seg(cwd);
    EXPECT_TRUE(dos(longer) & kFlagCarry) << "too long for DOS's 64 bytes";
    EXPECT_EQ(cwd[63], 'Z') << "nothing written past the buffer";
    Regs missing = regs(0x3B00);
    EXPECT_TRUE(dos(missing, "NOWHERE") & kFlagCarry);
    EXPECT_EQ(missing.ax, 3);
}

TEST_F(DosDirTest, AttributesDeleteAndRename) {
    spit("file.txt", "x");
    std::filesystem::create_directory("adir");
    Regs a = regs(0x4300);
    ASSERT_FALSE(dos(a, "FILE.TXT") & kFlagCarry);
    EXPECT_EQ(a.cx, 0);
    Regs d = regs(0x4300);
    ASSERT_FALSE(dos(d, "ADIR") & kFlagCarry);
    EXPECT_EQ(d.cx, 0x10);
    Regs gone = regs(0x4300);
    EXPECT_TRUE(dos(gone, "none.txt") & kFlagCarry);
    EXPECT_EQ(gone.ax, 2);
    // Root may write to a file whatever its mode says, so the read-only attribute is tested for
    // other users only.
    if (geteuid() != 0) {
        Regs ro = regs(0x4301, 0, 0x01);
        ASSERT_FALSE(dos(ro, "file.txt") & kFlagCarry);
        Regs again = regs(0x4300);
        dos(again, "file.txt");
        EXPECT_EQ(again.cx, 0x01);
        Regs rw = regs(0x4301, 0, 0);
        // Clears the attribute again, as the rename and delete below use the same file.
        dos(rw, "file.txt");
    }
    spit("other.txt", "o");
    Regs ren = regs(0x5600);
    // The new name goes in ES. The target exists as other.txt, so the rename is refused with 5,
    // access denied, although the case differs.
    ren.es = pc_seg("OTHER.TXT");
    EXPECT_TRUE(dos(ren, "file.txt") & kFlagCarry);
    EXPECT_EQ(ren.ax, 5);
    Regs ok = regs(0x5600);
    ok.es = pc_seg("NEW.TXT");
    EXPECT_FALSE(dos(ok, "FILE.TXT") & kFlagCarry);
    EXPECT_EQ(slurp("NEW.TXT"), "x");
    Regs del = regs(0x4100);
    EXPECT_FALSE(dos(del, "new.txt") & kFlagCarry);
    Regs del2 = regs(0x4100);
    EXPECT_TRUE(dos(del2, "new.txt") & kFlagCarry);
    EXPECT_EQ(del2.ax, 2);
}

TEST_F(DosDirTest, HandleIo) {
    Regs cr = regs(0x3C00);
    ASSERT_FALSE(dos(cr, "H.BIN") & kFlagCarry);
    uint16_t h = cr.ax;
    EXPECT_GE(h, 3);
    Regs w = regs(0x4000, h, 6);
    // Handles move bytes as they are: the lone LF and the CR are stored without the changes that
    // text mode makes.
    ASSERT_FALSE(dos(w, "ab\ncd\r") & kFlagCarry);
    EXPECT_EQ(w.ax, 6);
    // AL=0 seeks from the start with the offset in CX:DX, and the new position comes back in
    // DX:AX.
    Regs sk = regs(0x4200, h, 0, 2);
    ASSERT_FALSE(dos(sk) & kFlagCarry);
    EXPECT_EQ(sk.ax, 2);
    EXPECT_EQ(sk.dx, 0);
    char buf[16] = {};
    Regs rd = regs(0x3F00, h, sizeof buf);
    rd.ds = pc_seg(buf);
    ASSERT_FALSE(dos(rd) & kFlagCarry);
    // Sixteen bytes were asked for but four were left from position 2; a short read is not an
    // error.
    EXPECT_EQ(rd.ax, 4);
    EXPECT_EQ(std::string(buf, 4), "\ncd\r");
    // AL=2 seeks from the end, and FFFF:FFFE is -2 as a signed 32-bit offset: 6 - 2 = 4.
    Regs end = regs(0x4202, h, 0xFFFF, 0xFFFE);
    ASSERT_FALSE(dos(end) & kFlagCarry);
    EXPECT_EQ(end.ax, 4) << "two back from the end";
    // A write of zero bytes cuts the file at the current position, here 4, which is why "ab\nc" is
    // left.
    Regs cut = regs(0x4000, h, 0);
    ASSERT_FALSE(dos(cut, "") & kFlagCarry);
    Regs cl = regs(0x3E00, h);
    ASSERT_FALSE(dos(cl) & kFlagCarry);
    EXPECT_EQ(slurp("H.BIN"), "ab\nc");
    Regs again = regs(0x3E00, h);
    EXPECT_TRUE(dos(again) & kFlagCarry);
    EXPECT_EQ(again.ax, 6);
    Regs op = regs(0x3D00);
    ASSERT_FALSE(dos(op, "h.bin") & kFlagCarry);
    Regs wr = regs(0x4000, op.ax, 1);
    EXPECT_TRUE(dos(wr, "z") & kFlagCarry) << "opened for reading only";
    Regs cl2 = regs(0x3E00, op.ax);
    dos(cl2);
    Regs missing = regs(0x3D00);
    EXPECT_TRUE(dos(missing, "nope.bin") & kFlagCarry);
    EXPECT_EQ(missing.ax, 2);
    Regs nodir = regs(0x3D00);
    EXPECT_TRUE(dos(nodir, "nodir\\nope.bin") & kFlagCarry);
    EXPECT_EQ(nodir.ax, 3);
    Regs foreign = regs(0x3E00, 19);
    EXPECT_TRUE(dos(foreign) & kFlagCarry);
}

TEST_F(DosDirTest, PrinterHandleAndFunctionErrors) {
    setenv("TALVORN_PRN", path("h.prn").c_str(), 1);
    // Handle 4 is DOS's standard printer and is used here without being opened. LPT1 opened by
    // name gets a handle to the same output, so both writes end up in one file in order.
    Regs w = regs(0x4000, 4, 3);
    ASSERT_FALSE(dos(w, "P4\n") & kFlagCarry);
    Regs cr = regs(0x3D01);
    ASSERT_FALSE(dos(cr, "LPT1") & kFlagCarry);
    Regs w2 = regs(0x4000, cr.ax, 2);
    ASSERT_FALSE(dos(w2, "L1") & kFlagCarry);
    // The machine is stopped before the file is compared, while the test's variable still names
    // the printer's target.
    pc_stop();
    unsetenv("TALVORN_PRN");
    EXPECT_EQ(slurp(path("h.prn")), "P4\nL1");
    Regs none = regs(0x6C00);
    EXPECT_TRUE(dos(none) & kFlagCarry);
    EXPECT_EQ(none.ax, 1);
}

// The plain listing: long names and their case kept, directories marked,
// the directory named as DOS names it.
TEST_F(DosDirTest, ListKeepsLongNamesAndTheirCase) {
    std::filesystem::create_directory("Sub");
    for (const char* f : {"day1-notes.log", "MSG1.RDY", ".hidden", "Sub/inner.txt"}) spit(f, "x");
    std::filesystem::create_directory_symlink("Sub", "link");
    struct Case {
        const char* dir;
        std::vector<std::string> names;  // a directory with a trailing '/'
    } cases[] = {
        {"", {".hidden", "MSG1.RDY", "Sub/", "day1-notes.log", "link/"}},
        {"C:", {".hidden", "MSG1.RDY", "Sub/", "day1-notes.log", "link/"}},
        {"SUB\\", {"inner.txt"}},
        {"sub/", {"inner.txt"}},
    };
    // An empty name and a bare "C:" both list the current directory. The order is by byte value,
    // so capitals come before small letters, and a link to a directory counts as a directory.
    for (const Case& c : cases) {
        std::vector<DosEntry> got;
        ASSERT_TRUE(dos_list(c.dir, &got)) << c.dir;
        std::vector<std::string> names;
        for (const DosEntry& e : got) names.push_back(e.name + (e.dir ? "/" : ""));
        EXPECT_EQ(names, c.names) << c.dir;
    }
    // Holds an old entry so that the test sees a failed listing empty the vector.
    std::vector<DosEntry> none{{"stale", false}};
    EXPECT_FALSE(dos_list("NODIR\\", &none));
    EXPECT_TRUE(none.empty());
    EXPECT_NE(std::string(dos_errtext()).find("NODIR"), std::string::npos) << dos_errtext();
}

}  // namespace

// With the drive's root at a directory deeper than DOS can name, the current
// directory is reported below it and names rooted with '\' start there,
// while names rooted with '/' stay Linux paths.
TEST_F(DosDirTest, DriveRootAtADeepDirectory) {
    std::string deep = dir_ + "/" + std::string(60, 'a') + "/" + std::string(60, 'b');
    std::filesystem::create_directories(deep + "/Sub");
    ASSERT_GT(deep.size(), 100u);
    std::filesystem::current_path(deep);
    // "." is taken as the directory is now: after the change to SUB below, the root is still the
    // deep directory and the path reads "Sub".
    dos_set_root(".");
    spit("MSG5.RDY", "five");
    spit("Sub/inner.txt", "in");
    char cwd[64];
    Regs get = regs(0x4700);
    get.ds = pc_seg(cwd);
    ASSERT_FALSE(dos(get) & kFlagCarry);
    EXPECT_STREQ(cwd, "") << "the start directory is the root";
    EXPECT_EQ(find("C:\\*.RDY", 0), std::vector<std::string>{"MSG5.RDY"});
    EXPECT_EQ(dos_path("\\SUB\\INNER.TXT"), deep + "/Sub/inner.txt");
    EXPECT_EQ(dos_path((deep + "/MSG5.RDY").c_str()), deep + "/MSG5.RDY") << "a Linux path";
    Regs cd = regs(0x3B00);
    ASSERT_FALSE(dos(cd, "SUB") & kFlagCarry);
    Regs get2 = regs(0x4700);
    get2.ds = pc_seg(cwd);
    ASSERT_FALSE(dos(get2) & kFlagCarry);
    EXPECT_STREQ(cwd, "Sub");
    // Moves the process out of the drive's root without going through DOS, which then has to fail
    // rather than report a path.
    std::filesystem::current_path(dir_);
    Regs outside = regs(0x4700);
    outside.ds = pc_seg(cwd);
    EXPECT_TRUE(dos(outside) & kFlagCarry) << "above the root DOS has no name for it";
    // The root outlasts a change of directory, so it is put back here for whatever runs next.
    dos_set_root(nullptr);
    EXPECT_EQ(dos_path("\\tmp"), "/tmp") << "the Linux root again";
}
