// The screen layout, the about screen, the exit question, the settings
// file's opening messages and the toggle menu.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "control_fixture.h"
#include "quiet_fifo.h"

namespace {

using namespace control_test;

using StartupTest = Terminal;

TEST_F(StartupTest, WindowsFromTheSettings) {
    cfg.split_row = 15;
    cfg.rx_attr = 0x17;
    cfg.rx_border = 0x1E;
    cfg.tx_attr = 0x27;
    cfg.tx_border = 0x2E;
    cfg.rc_attr = 0x37;
    cfg.rc_border = 0x3E;
    make_windows();
    const struct {
        const WINDOW* w;
        int row, rows, attr, battr;
        const char* title;
    } cases[] = {
        {&rx_wn, 0, 23, 0x17, 0x1E, " Receive Window One  "},
        {&tx_wn, 15, 8, 0x27, 0x2E, " Transmit Window "},
        {&rc_wn, 0, 25, 0x37, 0x3E, ""},
        {&fk_wn, 23, 2, 0x70, -1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.w->row, c.row) << c.title;
        EXPECT_EQ(c.w->rows, c.rows) << c.title;
        EXPECT_EQ(c.w->col, 0);
        EXPECT_EQ(c.w->cols, 80);
        EXPECT_EQ(c.w->attr, c.attr) << c.title;
        if (c.battr >= 0) {
            EXPECT_EQ(c.w->battr, c.battr) << c.title;
        }
        EXPECT_STREQ(c.w->title, c.title);
        EXPECT_TRUE(c.w->opts & WN_SAVE);
    }
    EXPECT_EQ(fk_wn.border, WN_NOBORDER);
    EXPECT_TRUE(fk_wn.opts & WN_NOCLR);
    EXPECT_TRUE(rx_wn.opts & WN_HWCSR);
    EXPECT_TRUE(fk_wn.shown);
}

TEST_F(StartupTest, ReceiveWindowAsShown) {
    EXPECT_EQ(pc_vid().ch[0][0], 0xDA);
    EXPECT_EQ(pc_vid().ch[0][79], 0xBF);
    EXPECT_EQ(pc_vid().ch[22][0], 0xC0);
    EXPECT_EQ(pc_vid().ch[22][79], 0xD9);
    EXPECT_EQ(scr_text(0, 2, 21), " Receive Window One  ");
    EXPECT_EQ(pc_vid().at[0][2], 0x0F);
}

TEST_F(StartupTest, AboutScreenClosesOnAKeyAndEatsTheKeysBehindIt) {
    std::string before = scr_text(10);
    type("ab");
    auto t0 = pc_ms();
    dis_copy();
    EXPECT_LT(pc_ms() - t0, 1000);
    EXPECT_EQ(kbd_count(), 0);
    EXPECT_EQ(scr_text(10), before);
    EXPECT_TRUE(pc_cursor_visible());
}

TEST_F(StartupTest, AboutScreenLeavesCtrlBreakForTheMainLoop) {
    press({K_BREAK});
    dis_copy();
    EXPECT_EQ(ki_chk(), K_BREAK);
}

struct ExitCase {
    std::vector<int> keys;
    int result;
};

TEST_F(StartupTest, ExitQuestionKeys) {
    const ExitCase cases[] = {
        {{'y'}, 1},        {{'Y'}, 1}, {{K_CR}, 1},
        {{'n'}, 0},        {{'N'}, 0}, {{K_ESC, ' ', 'q', K_F1, 'n'}, 0},
        {{K_ESC, 'y'}, 1},
    };
    for (const ExitCase& c : cases) {
        std::string text, title;
        int result;
        {
            ModalScript script({[&] {
                text = scr_text(5, 52, 21);
                title = scr_text(4, 52, 13);
                for (int k : c.keys) press({k});
            }});
            result = do_exit();
        }
        EXPECT_EQ(result, c.result) << "first key " << c.keys[0];
        EXPECT_EQ(text, "Wish to EXIT?  (Y,n) ");
        EXPECT_EQ(title, " Exit Window ");
        EXPECT_EQ(kbd_count(), 0);
    }
}

TEST_F(StartupTest, ExitQuestionDiscardsKeysTypedBeforeIt) {
    type("y");
    int waiting = -1;
    ModalScript script({[&] {
        waiting = kbd_count();
        press({'n'});
    }});
    EXPECT_EQ(do_exit(), 0);
    EXPECT_EQ(waiting, 0);
}

TEST_F(StartupTest, CtrlBreakAnswersTheExitQuestionAndStays) {
    ModalScript script({[] { press({K_BREAK}); }});
    EXPECT_EQ(do_exit(), 1);
    EXPECT_EQ(ki_chk(), K_BREAK);
}

class IniOpenTest : public Terminal {
   protected:
    void SetUp() override {
        Terminal::SetUp();
        dir_ = scratch_path("ini");
        // A death test's child ends without its TearDown, leaving its
        // directory to a later process of the same number.
        std::string mk = "rm -rf " + dir_ + " && mkdir -p " + dir_;
        ASSERT_EQ(std::system(mk.c_str()), 0);
        ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(home_), 0);
        std::system(("rm -rf " + dir_).c_str());
        Terminal::TearDown();
    }
    static bool said(const char* text) {
        const std::string& con = pc_con_text();
        return con.size() >= std::strlen(text) &&
               con.compare(con.size() - std::strlen(text), std::string::npos, text) == 0;
    }
    std::string dir_;
    char home_[4096];
};

// The places of a start without a settings file named, in the scratch
// directory: nothing is found under the real home or /etc.
std::vector<std::string> scratch_places() {
    return ini_places("/nonexistent/xdg", nullptr, "/nonexistent/etc");
}

DFile* open_named(const char* name, std::string* used) {
    return ini_open(name, scratch_places(), used);
}

TEST_F(IniOpenTest, MissingDefaultFile) {
    std::string used = "stale";
    EXPECT_EQ(ini_open(nullptr, scratch_places(), &used), nullptr);
    EXPECT_TRUE(said("Cannot find 'TALVORN.INI' file on default drive"));
    EXPECT_EQ(used, "");
}

TEST_F(IniOpenTest, MissingNamedFile) {
    std::string used;
    EXPECT_EQ(open_named("nosuch.ini", &used), nullptr);
    EXPECT_TRUE(said("Can not find optional initalization file on default drive"));
    EXPECT_EQ(used, "nosuch.ini");
}

TEST_F(IniOpenTest, DefaultFileInAnyCase) {
    std::ofstream(dir_ + "/TALVORN.INI") << "1, 9600\r\n";
    std::string used;
    DFile* f = ini_open(nullptr, scratch_places(), &used);
    ASSERT_NE(f, nullptr);
    char line[16] = {};
    dos_fgets(line, sizeof line, f);
    EXPECT_STREQ(line, "1, 9600\r\n");
    dos_fclose(f);
}

TEST(IniPlaces, TheUsersThenTheSystems) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ini_places("/x/cfg", "/home/u", "/etc"),
              (V{"talvorn.ini", "/x/cfg/talvorn/talvorn.ini", "/etc/talvorn/talvorn.ini"}));
    EXPECT_EQ(
        ini_places(nullptr, "/home/u", "/etc"),
        (V{"talvorn.ini", "/home/u/.config/talvorn/talvorn.ini", "/etc/talvorn/talvorn.ini"}));
    // An empty or relative XDG_CONFIG_HOME is ignored.
    EXPECT_EQ(ini_places("", "/home/u", "/etc")[1], "/home/u/.config/talvorn/talvorn.ini");
    EXPECT_EQ(ini_places("cfg", "/home/u", "/etc")[1], "/home/u/.config/talvorn/talvorn.ini");
    EXPECT_EQ(ini_places(nullptr, nullptr, "/etc"), (V{"talvorn.ini", "/etc/talvorn/talvorn.ini"}));
}

// Where the settings file is found: the current directory, then the user's
// configuration directory, then the system's, the first that exists; one
// that exists and cannot be read is not passed over for a later one.
TEST_F(IniOpenTest, SearchOrder) {
    const std::string xdg = dir_ + "/xdg", home = dir_ + "/home", etc = dir_ + "/etc";
    const std::string user_xdg = xdg + "/talvorn/talvorn.ini";
    const std::string user_home = home + "/.config/talvorn/talvorn.ini";
    const std::string sys = etc + "/talvorn/talvorn.ini";
    ASSERT_EQ(mkdir("cwd", 0700), 0);
    ASSERT_EQ(chdir("cwd"), 0);
    const struct {
        std::vector<std::string> present;  // files written, each holding its own name
        bool with_xdg;
        const char* unreadable;  // a directory in that place
        std::string opened;      // "": none
    } cases[] = {
        {{"talvorn.ini", user_xdg, sys}, true, nullptr, "talvorn.ini"},
        {{user_xdg, user_home, sys}, true, nullptr, user_xdg},
        {{user_xdg, user_home, sys}, false, nullptr, user_home},
        {{user_home, sys}, true, nullptr, sys},
        {{sys}, false, nullptr, sys},
        {{}, true, nullptr, ""},
        {{sys}, true, "xdg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened.empty() ? "(none)" : c.opened);
        std::system(("rm -rf talvorn.ini " + xdg + " " + home + " " + etc).c_str());
        for (const std::string& f : c.present) {
            std::filesystem::path fp(f);
            if (fp.has_parent_path()) std::filesystem::create_directories(fp.parent_path());
            std::ofstream(f, std::ios::binary) << f << "\r\n";
        }
        if (c.unreadable) std::filesystem::create_directories(user_xdg);
        std::string used;
        DFile* f = ini_open(
            nullptr, ini_places(c.with_xdg ? xdg.c_str() : nullptr, home.c_str(), etc.c_str()),
            &used);
        if (c.opened.empty()) {
            EXPECT_EQ(f, nullptr);
            EXPECT_TRUE(said("Cannot find 'TALVORN.INI' file on default drive"));
            EXPECT_EQ(used, c.unreadable ? user_xdg : "");
            if (f) dos_fclose(f);
            continue;
        }
        ASSERT_NE(f, nullptr);
        char line[300] = {};
        dos_fgets(line, sizeof line, f);
        dos_fclose(f);
        EXPECT_EQ(std::string(line), c.opened + "\r\n");
        EXPECT_EQ(used, c.opened);
    }
    EXPECT_EQ(chdir(".."), 0);
}

// Only a regular file is read as the settings file: a FIFO or a directory
// (or a device, given straight to the start-up) is refused at once with the
// message of a file that cannot be opened. The FIFO has a writer that stays
// quiet, so a read of it would wait for ever (the process alarm ends the
// test if it does).
TEST_F(IniOpenTest, OnlyARegularFileIsOpened) {
    ::alarm(20u);
    QuietFifo fifo(dir_ + "/fifo.ini");
    ASSERT_EQ(mkdir((dir_ + "/dir.ini").c_str(), 0700), 0);
    for (const char* name : {"fifo.ini", "dir.ini", "/dev/null", "nosuch.ini"}) {
        std::string used;
        DFile* f = open_named(name, &used);
        EXPECT_EQ(f, nullptr) << name;
        if (f) dos_fclose(f);
        EXPECT_TRUE(said("Can not find optional initalization file on default drive")) << name;
    }
    ::alarm(0u);
}

// A refused start ends with exit status 1, after its line on standard
// error, whatever was refused; nothing waits for a FIFO's writer. A file
// found in the user's directory is named by its path.
TEST_F(IniOpenTest, RefusedStartEndsWithStatusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::alarm(60u);
    QuietFifo fifo(dir_ + "/fifo.ini");
    ASSERT_EQ(mkdir("dir.ini", 0700), 0);
    ASSERT_EQ(mkdir("user", 0700), 0);
    std::string lines;
    for (int i = 0; i < 64; ++i) lines += "1\r\n";
    std::ofstream("short.ini", std::ios::binary) << lines;
    std::ofstream("bad.ini", std::ios::binary) << lines << "1\r\n";
    const std::string xdg = dir_ + "/xdg", cfg_dir = dir_ + "/xdg2";
    std::filesystem::create_directories(cfg_dir + "/talvorn");
    std::ofstream(cfg_dir + "/talvorn/talvorn.ini", std::ios::binary) << lines;
    const struct {
        const char* arg;  // nullptr: no argument, talvorn.ini looked for
        const char* xdg;
        const char* says;
    } cases[] = {
        // (The threadsafe death test's child has a scratch directory of its own.)
        {nullptr, xdg.c_str(),
         "talvorn: no settings file: looked for talvorn.ini, /[^ ]*/xdg/talvorn/talvorn.ini and "
         "/nonexistent/etc/talvorn/talvorn.ini .copy the sample"},
        {nullptr, cfg_dir.c_str(),
         "talvorn: the settings file /[^ ]*/xdg2/talvorn/talvorn.ini was refused: it has 64"},
        {"nosuch.ini", xdg.c_str(), "talvorn: cannot open the settings file nosuch.ini"},
        {"fifo.ini", xdg.c_str(), "talvorn: fifo.ini is a FIFO, not a settings file"},
        {"dir.ini", xdg.c_str(), "talvorn: dir.ini is a directory, not a settings file"},
        {"/dev/null", xdg.c_str(),
         "talvorn: /dev/null is a character device, not a settings file .*"
         "talvorn /dev/ttyUSB0"},
        {"short.ini", xdg.c_str(),
         "talvorn: the settings file short.ini was refused: it has 64 lines, and 65 are "
         "needed .each line is read in its place"},
        {"bad.ini", xdg.c_str(),
         "talvorn: the settings file bad.ini was refused: Speed must be 110"},
    };
    for (const auto& c : cases) {
        CmdLine args;
        args.settings = c.arg;
        EXPECT_EXIT(
            {
                setenv("XDG_CONFIG_HOME", c.xdg, 1);
                ini_set_sysconfdir("/nonexistent/etc");
                type("x");  // past the about screen at once
                start_up(args);
            },
            ::testing::ExitedWithCode(1), c.says)
            << (c.arg ? c.arg : "(none)");
    }
    ::alarm(0u);
}

TEST_F(IniOpenTest, NamedFileIsUsed) {
    std::ofstream(dir_ + "/other.ini") << "2\r\n";
    std::string used;
    DFile* f = open_named("other.ini", &used);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(used, "other.ini");
    dos_fclose(f);
}

TEST(WiringHelp, NamesEveryVariable) {
    std::string help = wiring_help();
    for (const char* v :
         {"TALVORN_COM1", "TALVORN_COM2", "TALVORN_PRN", "TALVORN_SOUND", "TALVORN_LOG_TIME",
          "TALVORN_MSGCODE", "COMSPEC", "pty:PATH", "/dev/ttyS0", "TALVORN_QUIET", "--port DEVICE",
          "--speed N", "--quiet", "--list", "--version", "/etc/talvorn/talvorn.ini"})
        EXPECT_NE(help.find(v), std::string::npos) << v;
}

}  // namespace
