// The message system, the help viewer and the DOS shell on the headless
// terminal: sending and renaming, the listings' pages, printing as text and
// binary, the help file's line limit, the shell's rebuilt screen.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control_fixture.h"
#include "features/features.h"
#include "file_bytes.h"
#include "quiet_fifo.h"

namespace control_test {
namespace {

// Screen rows as the modal waits saw them, one snapshot per wait.
std::vector<std::vector<std::string>> g_shots;

// Meant to run inside a ModalScript step, while the window is still up. Each call adds one full
// screen, so the size of g_shots tells how many waits were photographed.
void shoot() {
    std::vector<std::string> rows;
    for (int r = 0; r < kRows; ++r) rows.push_back(scr_text(r));
    g_shots.push_back(rows);
}

// The text must lie within one row; a phrase that runs over a row's end is not found.
bool shows(const std::vector<std::string>& rows, const std::string& text) {
    for (const std::string& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// A scratch directory made the current one, the settings' message prefix
// pointing into it.
class Tools : public Terminal {
   protected:
    // The working directory before the test; TearDown goes back to it before the scratch directory
    // is removed.
    std::string home_;
    std::string dir_;
    // PATH as the test found it, since some tests narrow it to one scratch directory. An unset
    // PATH is kept as an empty string, because a std::string cannot be made from a null pointer.
    std::string path_;
    void SetUp() override {
        Terminal::SetUp();
        path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        home_ = std::filesystem::current_path();
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array.
        char tmpl[] = "/tmp/talvorn-tools-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        // A relative prefix: it means dir_ only because the current directory was changed just
        // above. That is why files made with at() are the ones the message system finds.
        std::snprintf(cfg.msg_dir, sizeof cfg.msg_dir, "%s", ".\\");
        std::snprintf(cfg.mac_dir, sizeof cfg.mac_dir, "%s", ".\\");
        g_shots.clear();
        // printed() reads the whole printer file, so what an earlier test printed must go first.
        spit(scratch_path("printer.prn"), "");
    }
    // The environment belongs to the whole process: a COMSPEC, VISUAL or PATH left behind would
    // steer the tests that run afterwards.
    void TearDown() override {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
        unsetenv("COMSPEC");
        unsetenv("VISUAL");
        unsetenv("EDITOR");
        setenv("PATH", path_.c_str(), 1);
        Terminal::TearDown();
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    static std::string printed() { return slurp(scratch_path("printer.prn")); }
};

// ---------------------------------------------------------------- listings

struct ListCase {
    // How many ready messages exist, numbered from MSG1.RDY up.
    int files;
    std::vector<int> per_page;  // names on each page, the last one "Completed"
};

// A page has 4 rows of 3 names. Exactly 12 names fill it and still bring a second, empty page with
// the closing line; 13 leave one name for that page; no names give a single empty page.
TEST_F(Tools, ListingsPageAfterTwelveNames) {
    const ListCase cases[] = {{0, {0}}, {5, {5}}, {12, {12, 0}}, {13, {12, 1}}};
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.files);
        // Files of the case before would be counted too, so the directory is emptied first.
        for (const auto& f : std::filesystem::directory_iterator(dir_)) std::filesystem::remove(f);
        for (int i = 1; i <= c.files; ++i) spit(at("MSG" + std::to_string(i) + ".RDY"), "x");
        spit(at("MSG99.SNT"), "sent ones are not listed here");
        g_shots.clear();
        size_t pages = c.per_page.size();
        std::vector<std::function<void()>> steps;
        // One step for each expected page. A key turns the page, and the last step adds the ESC
        // that leaves the menu the listing returns to. With 13 files, step 0 types x, and step 1
        // types x and ESC.
        for (size_t p = 0; p < pages; ++p) {
            steps.push_back([p, pages] {
                shoot();
                type("x");
                if (p + 1 == pages) press({K_ESC});
            });
        }
        ModalScript script(steps);
        type("4");
        message();
        // The loop below indexes g_shots by page, so a wrong number of pages has to end the test
        // here.
        ASSERT_EQ(g_shots.size(), pages);
        int seen = 0;
        for (size_t p = 0; p < pages; ++p) {
            const std::vector<std::string>& s = g_shots[p];
            EXPECT_NE(s[8].find(" List of READY Messages "), std::string::npos);
            // Both footers are exactly 33 characters long, the first with its trailing blank, so a
            // single cut serves for either.
            std::string foot = s[15].substr(33, 33);
            EXPECT_EQ(foot, p + 1 == pages ? "Listing Completed, press any key "
                                           : "MORE - Press any key to continue.");
            int names = 0;
            // Rows 10 to 13 and columns 32, 46 and 60 are the 12 places a name can have. Each
            // place that starts with MSG adds one.
            for (int r = 10; r <= 13; ++r)
                for (int col : {32, 46, 60}) names += s[r].substr(col, 3) == "MSG";
            EXPECT_EQ(names, c.per_page[p]) << "page " << p;
            EXPECT_FALSE(shows(s, "MSG99.SNT"));
            seen += names;
        }
        // No name is lost or shown twice at a page break: 12 and 1 make the 13 files.
        EXPECT_EQ(seen, c.files);
    }
}

// Four names are the fewest that show the turn to a second row: three stand on screen row 10 and
// the fourth begins row 11.
TEST_F(Tools, ListingNamesRunThreeToARowFromRowOne) {
    for (const char* n : {"MSG1.SNT", "MSG2.SNT", "MSG3.SNT", "MSG4.SNT"}) spit(at(n), "x");
    ModalScript script({[] {
        shoot();
        type("x");
        press({K_ESC});
    }});
    type("5");
    message();
    ASSERT_EQ(g_shots.size(), 1u);
    const std::vector<std::string>& s = g_shots[0];
    EXPECT_NE(s[8].find(" List of SENT Messages "), std::string::npos);
    // A name of 8 characters is padded to a column of 14, so 14 + 14 + 12 gives the 40 characters
    // compared.
    EXPECT_EQ(s[10].substr(32, 40), "MSG1.SNT      MSG2.SNT      MSG3.SNT    ");
    EXPECT_EQ(s[11].substr(32, 8), "MSG4.SNT");
}

// ---------------------------------------------------------------- sending

TEST_F(Tools, SendNumberBelowOneLeavesTheMessageSystem) {
    // The file exists, so a 0 taken as a valid number would find something to send and rename.
    spit(at("MSG0.RDY"), "never");
    // Enter on an empty field counts as a number below one, just as a typed 0 does.
    for (const char* typed : {"0", ""}) {
        SCOPED_TRACE(typed);
        type("1");
        type(typed);
        press({K_CR});
        message();
        EXPECT_EQ(kbd_count(), 0) << "returned without showing the menu again";
        EXPECT_TRUE(std::filesystem::exists(at("MSG0.RDY")));
    }
}

// A ready message goes out as a macro file and becomes a sent one; a sent
// message of the same number is never replaced, so the ready one stays.
TEST_F(Tools, SendingRenamesTheReadyMessageNeverOverASentOne) {
    // The line parameters are set before open_at, so that the line is opened with them.
    cfg.baud = 9600;
    cfg.data_bits = 8;
    cfg.stop_bits = 1;
    cfg.rx_bufsz = cfg.tx_bufsz = 4096;
    PeerLine line;
    line.open_at(at("com1"));
    struct Case {
        const char* num;
        bool sent_before;
    } cases[] = {{"3", false}, {"4", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.num);
        std::string rdy = at(std::string("MSG") + c.num + ".RDY");
        std::string snt = at(std::string("MSG") + c.num + ".SNT");
        // The bar goes out as a carriage return and the file's own CR LF is not sent. The peer
        // therefore hears GOOD MORNING, CR, and then the closing ^Z and CR.
        spit(rdy, "GOOD MORNING|\r\n");
        if (c.sent_before) spit(snt, "sent yesterday");
        type("1");
        type(c.num);
        press({K_CR});
        // Typed ahead for the menu that returns after the send; without it message() would go on
        // waiting for a key.
        type("6");
        message();
        // Checked in both cases: an existing sent message stops only the renaming, and the text
        // still goes out on the line.
        EXPECT_EQ(line.read_quiet(100), "GOOD MORNING\r\x1a\r");
        if (c.sent_before) {
            EXPECT_EQ(slurp(rdy), "GOOD MORNING|\r\n") << "the ready message stays";
            EXPECT_EQ(slurp(snt), "sent yesterday") << "the sent message is never replaced";
        } else {
            EXPECT_FALSE(std::filesystem::exists(rdy));
            EXPECT_EQ(slurp(snt), "GOOD MORNING|\r\n");
        }
        EXPECT_EQ(kbd_count(), 0);
    }
    line.shut();
}

TEST_F(Tools, SendingAMissingMessageRenamesNothing) {
    type("1");
    type("7");
    press({K_CR});
    // Declared outside the block because the script's step fills it by reference and it is read
    // after the script has ended.
    Snap seen;
    {
        // ESC closes the error window, the second ESC the menu after it.
        ModalScript script({[&seen] {
            seen = Snap::now();
            press({K_ESC, K_ESC});
        }});
        message();
    }
    EXPECT_TRUE(seen.shows("ERROR WINDOW")) << "the file error window";
    EXPECT_FALSE(std::filesystem::exists(at("MSG7.SNT")));
    EXPECT_EQ(kbd_count(), 0);
}

// A quiet FIFO where a file to read is expected: a read of it would hold
// the whole program until the writer writes. Each way in gets the window of a file that will not
// open, at once, and its ESC closes it (the process alarm ends the test if a read hangs).
TEST_F(Tools, AFifoToReadGetsTheFileErrorWindowAtOnce) {
    struct Case {
        const char* what;
        const char* file;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"macro file", "QUIET.TLM",
         [] {
             std::snprintf(fname_buf, sizeof fname_buf, "QUIET.TLM");
             EXPECT_EQ(run_macfile(0), 1);
         }},
        {"help file", "talvorn.hlp", [] { show_help(); }},
        {"message printed", "MSG42.RDY",
         [] {
             type("1");
             type("42");
             press({K_CR});
             prtmsg();
         }},
        {"message sent", "MSG5.RDY",
         [] {
             type("1");
             type("5");
             press({K_CR});
             message();
         }},
    };
    // With this at 0 the macro player shows its error windows, which this test waits for.
    cfg.mac_err = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::alarm(20u);
        // Made anew for each case under the name that way in will open, and it stays until the end
        // of the iteration.
        QuietFifo fifo(at(c.file));
        g_shots.clear();
        {
            ModalScript script({[] {
                shoot();
                // The message system's menu comes back after the window.
                press({K_ESC, K_ESC});
            }});
            c.run();
        }
        ::alarm(0u);
        // Guards the g_shots[0] below: if no window came up, there is no snapshot to look at.
        ASSERT_FALSE(g_shots.empty());
        EXPECT_TRUE(shows(g_shots[0], "ERROR WINDOW")) << "the file error window";
        EXPECT_TRUE(shows(g_shots[0], "There has been a DOS error in"));
        // Where no menu follows the error window, the second ESC is still queued and would answer
        // the next case's first wait.
        kbd_clear();
    }
    EXPECT_EQ(printed(), "");
    EXPECT_FALSE(std::filesystem::exists(at("MSG5.SNT"))) << "nothing was sent";
}

// ---------------------------------------------------------------- printing

TEST_F(Tools, PrintingAsTextStopsAtCtrlZAsBinaryPrintsAll) {
    // The ^Z stands between two parts. As text, the print ends before it and each CR LF becomes
    // LF, 18 bytes in all; as binary, all 27 bytes come out unchanged.
    spit(at("note.txt"), "line one\r\nline two\r\n\x1atail\r\n");
    struct Case {
        const char* item;
        std::string want;
    };
    const Case cases[] = {
        {"3", "line one\nline two\n"},
        {"4", "line one\r\nline two\r\n\x1atail\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Emptied for each case, so that the comparison sees this print alone.
        spit(scratch_path("printer.prn"), "");
        // The keys in order: the print item of the main menu, the kind of print, the file name
        // with Enter, and ESC for the menu that comes back.
        type("3");
        type(c.item);
        type("note.txt");
        press({K_CR, K_ESC});
        message();
        EXPECT_EQ(printed(), c.want);
    }
}

// The file name field offers msg_dir, a directory: Tab completes in it.
TEST_F(Tools, PrintingAFileNamedByTab) {
    spit(at("note.txt"), "noted\r\n");
    type("33");
    // Typed in capitals while the file is in small letters: completion matches without regard to
    // case.
    type("NO");
    press({K_TAB, K_CR, K_ESC});
    message();
    EXPECT_EQ(printed(), "noted\n") << "the text of .\\note.txt";
}

// Messages print with their CR LF kept, unlike a file printed as text. After the first print the
// main menu is back, so the second one starts with 3 again. Both outputs follow each other in the
// printer file.
TEST_F(Tools, PrintingReadyAndSentMessagesByNumber) {
    spit(at("MSG7.RDY"), "ready seven\r\n");
    // The leading zeros are part of the name: 007 finds MSG007.SNT, where a number turned into 7
    // would look for MSG7.SNT.
    spit(at("MSG007.SNT"), "sent double-o seven\r\n");
    type("31");
    type("7");
    press({K_CR});
    type("32");
    type("007");
    press({K_CR, K_ESC});
    message();
    EXPECT_EQ(printed(), "ready seven\r\nsent double-o seven\r\n") << "the number is used as typed";
}

TEST_F(Tools, PrintingAMissingFileShowsTheFileErrorWindow) {
    ModalScript script({[] {
        shoot();
        press({K_ESC});
    }});
    // prtmsg is called directly, so the keys start at the print menu, and one ESC for the error
    // window is enough.
    type("1");
    type("42");
    press({K_CR});
    prtmsg();
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_TRUE(shows(g_shots[0], "There has been a DOS error in"));
    EXPECT_EQ(printed(), "");
}

// ---------------------------------------------------------------- help

// Shows the screen at ms milliseconds into fn, then ends the modal view with
// a Ctrl-Break (SIGINT), which every viewer honours.
std::vector<std::string> g_alarm_shot;
void on_alarm(int) {
    // The rows are copied before SIGINT is raised, because the break ends the view and the picture
    // would be gone.
    g_alarm_shot.clear();
    for (int r = 0; r < kRows; ++r) g_alarm_shot.push_back(scr_text(r));
    raise(SIGINT);
}

// Used where the view sits in its own wait and the test needs the screen in the middle of it. fn
// runs on this thread, and the timer's signal breaks in after 300 ms.
void during_view(const std::function<void()>& fn) {
    g_alarm_shot.clear();
    struct sigaction sa = {};
    sa.sa_handler = on_alarm;
    sigemptyset(&sa.sa_mask);
    // System calls the alarm interrupts are resumed where the system allows it, instead of failing
    // with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    // The interval stays zero, so the timer fires once and does not interrupt whatever runs later.
    itimerval t = {};
    t.it_value.tv_usec = 300 * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
    fn();
    // A zero value disarms the timer. If fn came back before the 300 ms, the alarm would otherwise
    // strike in a later test.
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    // A break that the view did not consume must not answer the next wait.
    kbd_clear();
}

std::string help_lines(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "help line " + std::to_string(i) + "\r\n";
    return s;
}

TEST_F(Tools, HelpFileOfEightyLinesOpensEightyOneDoesNot) {
    spit(at("talvorn.hlp"), "\t" + help_lines(80));
    during_view([] { show_help(); });
    ASSERT_FALSE(g_alarm_shot.empty());
    EXPECT_NE(g_alarm_shot[0].find(" Help File - press ESC to leave "), std::string::npos);
    EXPECT_EQ(g_alarm_shot[1].substr(39, 19), "        help line 1") << "a TAB is 8 columns";

    spit(at("talvorn.hlp"), help_lines(81));
    ModalScript script({[] {
        shoot();
        press({K_ESC});
    }});
    show_help();
    ASSERT_EQ(g_shots.size(), 1u);
    EXPECT_TRUE(shows(g_shots[0], "There has been a DOS error in"));
    EXPECT_FALSE(shows(g_shots[0], "Help File"));
}

// ---------------------------------------------------------------- shell

void write_script(const std::string& path, const std::string& body) {
    spit(path, "#!/bin/sh\n" + body);
    // Without the execute bit the script could not be started as a program.
    chmod(path.c_str(), 0755);
}

TEST_F(Tools, ShellComesBackToARebuiltScreenAtLevelOne) {
    // The two bottom rows as level one shows them, kept to compare with the screen rebuilt after
    // the shell.
    std::vector<std::string> lev1 = {scr_text(23), scr_text(24)};
    // The script leaves a file behind, the proof that the program named by COMSPEC really ran.
    write_script(at("shell.sh"), "echo ran > " + at("shell.ran") + "\n");
    setenv("COMSPEC", at("shell.sh").c_str(), 1);
    // Starting from level 2 makes the return to level 1 visible; from level 1 the check would
    // prove nothing.
    next_level();
    ASSERT_EQ(level, 2);
    // Text put in the receive window beforehand. It stands on screen row 1, below the border,
    // where the check after the shell looks for it.
    v_plst(0, 0, "before the shell", &rx_wn);
    dos_shell();
    EXPECT_EQ(slurp(at("shell.ran")), "ran\n");
    EXPECT_EQ(level, 1);
    EXPECT_EQ(scr_text(23), lev1[0]);
    EXPECT_EQ(scr_text(24), lev1[1]);
    EXPECT_TRUE(rx_wn.shown);
    EXPECT_EQ(scr_text(1).find("before the shell"), std::string::npos)
        << "the windows come back empty";
    EXPECT_EQ(pc_con_text().find("When finished, type EXIT at DOS prompt to return to Talvorn") !=
                  std::string::npos,
              true);
}

TEST_F(Tools, ShellThatCannotStartOrIsTooLongSaysSo) {
    struct Case {
        std::string comspec;
        std::string text;
    };
    // The first path is short but names no file, which gives error 2. The second is a slash and 79
    // letters, 80 characters in all, and gives error 36 for its length.
    const Case cases[] = {
        {at("no-such-shell"), "Error #2 in DOS shell call"},
        {"/" + std::string(79, 's'), "Error #36 in DOS shell call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_shots.clear();
        setenv("COMSPEC", c.comspec.c_str(), 1);
        ModalScript script({[] {
            shoot();
            // Answers the "Press any key" wait; dos_shell returns only after it.
            type("k");
        }});
        EXPECT_EQ(dos_shell(), -1);
        ASSERT_EQ(g_shots.size(), 1u);
        EXPECT_TRUE(shows(g_shots[0], c.text));
        EXPECT_TRUE(shows(g_shots[0], "  Press any key"));
        EXPECT_EQ(level, 1);
    }
}

// PATH holds a scratch bin directory alone, with a message program in it
// when there is one.
void only_path(const std::string& bin, bool with_message) {
    // Does nothing when the directory is already there.
    std::filesystem::create_directories(bin);
    if (with_message) write_script(bin + "/message", "exit 0\n");
    // Programs installed on the machine can no longer be found by name, so the result does not
    // depend on them. The scripts still work: they name /bin/sh by its full path and use only what
    // the shell has built in.
    setenv("PATH", bin.c_str(), 1);
}

TEST_F(Tools, PrepareStartsTheMessageProgramWithTheAccessCode) {
    // Writes down the arguments it was given, joined by blanks, so the test can compare the whole
    // command at once.
    write_script(at("cp.sh"), "echo \"$@\" > " + at("args") + "\n");
    setenv("COMSPEC", at("cp.sh").c_str(), 1);
    only_path(at("bin"), true);
    next_level();
    type("2");
    press({K_ESC});
    message();
    EXPECT_EQ(slurp(at("args")), "-c message 000000\n");
    EXPECT_EQ(level, 1);
}

// Without a message program the shipped preparer opens the editor on the
// next free ready message of the message directory; the command processor
// is not involved and the editor never sees the access code.
TEST_F(Tools, PrepareWithoutAMessageProgramEditsTheNextReadyMessage) {
    // This processor would leave the file args behind; that the file is missing at the end shows
    // it was not started.
    write_script(at("cp.sh"), "echo ran > " + at("args") + "\n");
    setenv("COMSPEC", at("cp.sh").c_str(), 1);
    only_path(at("bin"), false);
    // The empty loop runs through the arguments and leaves the last one, the file to edit, in f.
    // The script then writes all its arguments into that file, so the message itself records how
    // the editor was called.
    write_script(at("ed.sh"), "for f; do :; done\necho \"$@\" > \"$f\"\n");
    // The value holds a program and an option; the option must reach the editor as an argument
    // before the file name.
    setenv("VISUAL", (at("ed.sh") + " -w").c_str(), 1);
    setenv("TALVORN_MSGCODE", "424242", 1);
    std::filesystem::create_directory(at("msgs"));
    // Number 1 is taken although its message is already sent, so the next free one is MSG2.RDY.
    spit(at("msgs/MSG1.SNT"), "sent");
    std::snprintf(cfg.msg_dir, sizeof cfg.msg_dir, "%s", "msgs\\");
    next_level();
    type("2");
    press({K_ESC});
    message();
    // TearDown does not remove this variable, so the test does it before the checks.
    unsetenv("TALVORN_MSGCODE");
    // The backslash of the directory setting has become a slash in the name the editor receives.
    EXPECT_EQ(slurp(at("msgs/MSG2.RDY")), "-w msgs/MSG2.RDY\n");
    EXPECT_FALSE(std::filesystem::exists(at("args"))) << "no command processor";
    EXPECT_EQ(level, 1);
    EXPECT_TRUE(rx_wn.shown);
}

// When the preparer cannot do its work, the plain screen says why and
// waits for a key, as the shell does; then the screen is rebuilt.
TEST_F(Tools, PrepareThatCannotEditSaysWhy) {
    struct Case {
        const char* visual;  // nullptr: none
        const char* msg_dir;
        std::string text;
    };
    const Case cases[] = {
        {nullptr, ".\\", "No editor found: set VISUAL or EDITOR, or install sensible-editor or vi"},
        {"true", "nowhere\\", "The message directory does not exist: nowhere"},
        {"true", "/proc/", "The message directory cannot be written: /proc"},
    };
    // The scratch bin is empty, so neither sensible-editor nor vi can be found on a machine that
    // has them.
    only_path(at("bin"), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_shots.clear();
        if (c.visual)
            setenv("VISUAL", c.visual, 1);
        else
            unsetenv("VISUAL");
        std::snprintf(cfg.msg_dir, sizeof cfg.msg_dir, "%s", c.msg_dir);
        ModalScript script({[] {
            shoot();
            type("k");
            // The k answers the message on the plain screen; the ESC is for the menu that follows
            // once the screen is rebuilt.
            press({K_ESC});
        }});
        type("2");
        message();
        ASSERT_FALSE(g_shots.empty());
        EXPECT_TRUE(shows(g_shots[0], c.text));
        EXPECT_TRUE(shows(g_shots[0], "  Press any key"));
        EXPECT_EQ(level, 1);
        EXPECT_FALSE(std::filesystem::exists(at("MSG1.RDY"))) << "no empty message is left";
    }
}

}  // namespace
}  // namespace control_test
