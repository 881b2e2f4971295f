/*
 * Runs file searches and single look-ups against real files and checks the names, sizes,
 * attributes and stamps they hand back. Each ordinary test gets its own scratch directory as the
 * current one. Most searches go through names(), which opens a search, drains it, closes it and
 * returns a set, so the order of the entries is not checked. Tests that depend on the state of a
 * search call dir_open, dir_next and dir_close themselves. Bad handles end the process, so those
 * cases run in children of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "fresh_process.h"
#include "services/services.h"

namespace {

// A scratch directory made the current one for each test:
//   MSG1.RDY (5 bytes) MSG22.RDY (12 bytes) NOTE.TXT SUB/A.RDY
class Directory : public ::testing::Test {
   protected:
    // The starting directory is saved before the first chdir, since TearDown needs it. mkdtemp
    // replaces the X's in place, so the template is a writable array and root_ copies it only
    // afterwards. The files have relative names, so they must come after the chdir, and SUB must
    // exist before SUB/A.RDY.
    void SetUp() override {
        ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
        char tmpl[] = "/tmp/svc-dir-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        make("MSG1.RDY", "hello");
        make("MSG22.RDY", "twelve bytes");
        make("NOTE.TXT", "x");
        ASSERT_EQ(mkdir("SUB", 0755), 0);
        make("SUB/A.RDY", "abc");
    }
    // The current directory belongs to the whole process, so it goes back to home_ before the tree
    // is removed; otherwise the next SetUp would call getcwd in a deleted directory.
    void TearDown() override {
        ASSERT_EQ(chdir(home_), 0);
        std::filesystem::remove_all(root_);
    }
    // A failed ASSERT here returns from make() only, so the calling test is marked failed but
    // carries on. fputs writes no terminator, so the file size is the text length: "hello" gives 5
    // bytes.
    static void make(const char* name, const char* text) {
        FILE* f = std::fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    static std::set<std::string> names(const char* pattern, int attrs = 0) {
        std::set<std::string> found;
        DirSearch* s = dir_open(pattern, attrs);
        DirEnt e;
        // The limit of 100 turns a search that does not end into a failure on the next line
        // instead of a hang. That line also asks once more after the end, which must give -1
        // again.
        for (int i = 0; i < 100 && dir_next(s, &e) == 0; ++i) found.insert(e.name);
        EXPECT_EQ(dir_next(s, &e), -1);
        dir_close(s);
        return found;
    }

    char home_[PATH_MAX];
    std::string root_;
};

using Names = std::set<std::string>;

TEST_F(Directory, BarePatternSearchesTheCurrentDirectory) {
    EXPECT_EQ(names("*.RDY"), (Names{"MSG1.RDY", "MSG22.RDY"}));
    EXPECT_EQ(names("*.TXT"), (Names{"NOTE.TXT"}));
    // The question mark stands for one character: MSG1.RDY fits, MSG22.RDY has one too many.
    EXPECT_EQ(names("MSG?.RDY"), (Names{"MSG1.RDY"}));
}

TEST_F(Directory, NothingMatchingEndsOnTheFirstCall) {
    DirSearch* s = dir_open("*.SNT", 0);
    DirEnt e;
    EXPECT_EQ(dir_next(s, &e), -1);
    EXPECT_EQ(dir_next(s, &e), -1);
    dir_close(s);
    // A directory that does not exist still gives a usable search, which is simply empty.
    EXPECT_EQ(names("NOPE\\*.*"), Names{});
}

TEST_F(Directory, DirectoryPatterns) {
    // With attributes 0 a bare directory name lists what is inside it, as if a catch-all pattern
    // followed.
    EXPECT_EQ(names("SUB"), Names{"A.RDY"});
    EXPECT_EQ(names("SUB\\"), Names{"A.RDY"});
    EXPECT_EQ(names("SUB\\*.RDY"), Names{"A.RDY"});
    // Matching ignores case, but the name comes back as it is stored on disk.
    EXPECT_EQ(names("sub\\a.rdy"), Names{"A.RDY"});
    EXPECT_EQ(names((root_ + "/SUB/*.RDY").c_str()), Names{"A.RDY"});
    // A drive letter without a slash after it means the current directory, not the root of the
    // drive.
    EXPECT_EQ(names("C:*.RDY"), (Names{"MSG1.RDY", "MSG22.RDY"}));
}

TEST_F(Directory, DotsClimbFromTheCurrentDirectory) {
    ASSERT_EQ(chdir("SUB"), 0);
    EXPECT_EQ(names("..\\*.RDY"), (Names{"MSG1.RDY", "MSG22.RDY"}));
    EXPECT_EQ(names("..\\SUB\\*.RDY"), Names{"A.RDY"});
    EXPECT_EQ(names("..\\*.TXT"), Names{"NOTE.TXT"});
    // The scratch directory is the parent here, so ".." alone must list its files, like the bare
    // "SUB" above.
    std::set<std::string> parent = names("..", 0);
    EXPECT_EQ(parent.count("NOTE.TXT"), 1u);
    EXPECT_EQ(parent.count("MSG1.RDY"), 1u);
    // This climbs far past the root from a directory only a few levels deep; the search must end
    // empty rather than fail.
    EXPECT_EQ(names("..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\*.XYZ"), Names{});
}

TEST_F(Directory, EntryCarriesSizeAttributeAndStamp) {
    struct tm stamp {};
    // tm_year counts from 1900 and tm_mon from 0, so 94 and 5 mean June 1994. With tm_isdst at -1
    // mktime decides about summer time itself. DOS file stamps hold seconds in steps of two, so
    // the even 26 can come back exactly.
    stamp.tm_year = 1994 - 1900;
    stamp.tm_mon = 6 - 1;
    stamp.tm_mday = 17;
    stamp.tm_hour = 9;
    stamp.tm_min = 41;
    stamp.tm_sec = 26;
    stamp.tm_isdst = -1;
    utimbuf times{};
    times.actime = times.modtime = mktime(&stamp);
    ASSERT_EQ(utime("MSG22.RDY", &times), 0);

    DirEnt e;
    DirSearch* s = dir_open("MSG22.RDY", 0);
    ASSERT_EQ(dir_next(s, &e), 0);
    dir_close(s);
    EXPECT_STREQ(e.name, "MSG22.RDY");
    EXPECT_EQ(e.size, 12u);
    EXPECT_EQ(e.attr & 0x10, 0);
    EXPECT_EQ(e.time, clk_make(1994, 6, 17, 9, 41, 26));
}

TEST_F(Directory, StatFindsOneName) {
    DirEnt e{};
    EXPECT_EQ(dir_stat("NOTE.TXT", 0, &e), 0);
    EXPECT_STREQ(e.name, "NOTE.TXT");
    EXPECT_EQ(e.size, 1u);
    EXPECT_EQ(dir_stat("MISSING.TXT", 0, &e), -1);
    // A look-up that finds nothing leaves the entry as the last successful one filled it.
    EXPECT_STREQ(e.name, "NOTE.TXT");
    // With the directory bit 10h asked for, "SUB" finds the directory itself, not its contents.
    EXPECT_EQ(dir_stat("SUB", 0x10, &e), 0);
    EXPECT_NE(e.attr & 0x10, 0);
}

// DOS function 1Ah sets the disk transfer area to DS:DX and 2Fh returns it in ES:BX. DX stays 0,
// so the area starts at the segment of mine. The buffer is static because DOS still holds its
// address after the test returns.
TEST_F(Directory, CallersTransferAreaIsPutBack) {
    static uint8_t mine[128];
    Regs r{};
    r.ax = 0x1A00;
    r.ds = pc_seg(mine);
    sys_dos(&r);

    DirEnt e;
    DirSearch* s = dir_open("*.RDY", 0);
    EXPECT_EQ(dir_next(s, &e), 0);
    // A look-up in the middle of an open search must not move it: of the two .RDY files one comes
    // before this call and one after, then the end.
    EXPECT_EQ(dir_stat("NOTE.TXT", 0, &e), 0);
    EXPECT_EQ(dir_next(s, &e), 0);
    EXPECT_EQ(dir_next(s, &e), -1);
    dir_close(s);

    r = Regs{};
    r.ax = 0x2F00;
    sys_dos(&r);
    EXPECT_EQ(pc_ptr(r.es, r.bx), static_cast<void*>(mine));
}

// Each search keeps its own place. The turns go a, b, a, then both are at their end, so a shared
// position would mix the two sets or lose a name.
TEST_F(Directory, TwoSearchesInterleaved) {
    DirSearch* a = dir_open("*.RDY", 0);
    DirSearch* b = dir_open("SUB\\*.*", 0);
    DirEnt e;
    Names fa, fb;
    ASSERT_EQ(dir_next(a, &e), 0);
    fa.insert(e.name);
    ASSERT_EQ(dir_next(b, &e), 0);
    fb.insert(e.name);
    ASSERT_EQ(dir_next(a, &e), 0);
    fa.insert(e.name);
    EXPECT_EQ(dir_next(b, &e), -1);
    EXPECT_EQ(dir_next(a, &e), -1);
    dir_close(b);
    dir_close(a);
    EXPECT_EQ(fa, (Names{"MSG1.RDY", "MSG22.RDY"}));
    EXPECT_EQ(fb, Names{"A.RDY"});
}

// The first three patterns name things that exist, so an empty result comes from the length and
// not from a missing file. The third has only 63 characters, but with the 19 of the scratch path
// and a slash it is 83, over the 80 of a search path.
TEST_F(Directory, PatternsTooLongMatchNothing) {
    std::string deep(90, 'D');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    make((deep + "/F.RDY").c_str(), "f");
    std::string name_over(50, 'N');
    ASSERT_EQ(mkdir(name_over.c_str(), 0755), 0);
    make((name_over + "/LONGNAME.RDY").c_str(), "f");
    const std::string patterns[] = {
        deep + "\\*.RDY",      deep, name_over + "\\LONGNAME.RDY", "ABCDEFGHIJKLMN.RDY",
        std::string(300, 'x'),
    };
    for (const std::string& p : patterns) {
        DirSearch* s = dir_open(p.c_str(), 0);
        DirEnt e;
        EXPECT_EQ(dir_next(s, &e), -1) << p;
        dir_close(s);
    }
}

using DirectoryDeathTest = FreshProcess;

// An exit status keeps only the low eight bits: -257 ends in the byte FFh, which is 255.
TEST_F(DirectoryDeathTest, SecondCloseEndsTheProgram) {
    EXPECT_EXIT(
        {
            DirSearch* s = dir_open("*.RDY", 0);
            dir_close(s);
            dir_close(s);
        },
        ::testing::ExitedWithCode(255), "Untrapped error : SyLongJmp \\(-257\\)");
    EXPECT_EXIT(dir_next(nullptr, nullptr), ::testing::ExitedWithCode(255), "SyLongJmp \\(-257\\)");
    // A live handle of the wrong kind is refused just like a released one.
    EXPECT_EXIT(
        {
            Timer* t = tmr_start(100);
            DirEnt e;
            dir_next(reinterpret_cast<DirSearch*>(t), &e);
        },
        ::testing::ExitedWithCode(255), "SyLongJmp \\(-257\\)");
}

// From a directory deeper than 100 bytes the bare message patterns still
// find their files once the start directory is the drive's root; without
// that the absolute search path would not fit its 80 characters.
TEST_F(Directory, DeepStartDirectoryAsTheDrivesRoot) {
    // The path has 19 + 51 + 51 = 121 characters, so it passes the 100 asserted below.
    std::string deep = root_ + "/" + std::string(50, 'd') + "/" + std::string(50, 'e');
    std::filesystem::create_directories(deep);
    ASSERT_GT(deep.size(), 100u);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    make("MSG3.RDY", "three");
    make("MSG4.SNT", "four");
    EXPECT_EQ(names("*.RDY"), Names{}) << "the Linux root: the path is too long";
    dos_set_root(".");
    EXPECT_EQ(names("*.RDY"), Names{"MSG3.RDY"});
    EXPECT_EQ(names("*.SNT"), Names{"MSG4.SNT"});
    DirEnt e;
    EXPECT_EQ(dir_stat("MSG3.RDY", 0, &e), 0);
    EXPECT_EQ(e.size, 5u);
    // The root setting belongs to the process, so it is not left pointing here for the tests that
    // follow.
    dos_set_root(nullptr);
}

}  // namespace
