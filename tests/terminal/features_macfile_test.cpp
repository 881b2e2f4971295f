// Macro files against a peer on a pseudo-terminal that answers, and on a
// line in memory in virtual time one that does not: the waits and their error windows, the command
// words and their senses, the file names of each mode; and the macro menu.
#include "macro_fixture.h"

namespace {

using namespace macro_test;

class MacFileTest : public MacroTest {
   protected:
    void SetUp() override {
        in_memory_ = !station_;
        MacroTest::SetUp();
        std::snprintf(cfg.mac_dir, sizeof cfg.mac_dir, "%s/", dir_.c_str());
    }
    // MACRO1.TLM, which mode 2 plays.
    void macro1(const std::string& text) { spit(dir_ + "/MACRO1.TLM", text); }

    // Runs mode 2 with the script's steps at the modal waits; the error
    // window's two text rows, when one showed, in err0 and err1.
    int16_t run(std::vector<std::function<void()>> steps = {}) {
        steps.push_back([this] { error_rows(); });
        ModalScript script(steps);
        int16_t r = run_macfile(2);
        passes_ = script.passes();
        return r;
    }
    // Runs mode 2 against a peer that answers: the wait's idle passes sleep
    // for the line as the wait itself does, so an answer that a busy machine
    // delays still comes in time. An error window is read, closed with ESC
    // and counted in passes_.
    int16_t run_answered() {
        static MacFileTest* self;
        self = this;
        md_idle = [] { self->answered_pass(); };
        int16_t r = run_macfile(2);
        md_idle = nullptr;
        return r;
    }
    void answered_pass() {
        if (scr_text(3, 37, 7) == "Error #") {
            ++passes_;
            error_rows();
            return;
        }
        pc_wait(kIdleNapMs);
    }
    static constexpr int kIdleNapMs = 55;
    // A first step for a wait that must time out: it sleeps past the
    // time-out, as the wait would have.
    static std::function<void()> nap(int hundredths) {
        return [hundredths] { sys_delay(hundredths); };
    }
    void error_rows() {
        err0_ = scr_text(3, 37, 36);
        err1_ = scr_text(4, 37, 36);
        press({K_ESC});
    }
    std::string err0_, err1_;
    int passes_ = 0;
    bool station_ = false;  // a station thread answers on a pseudo-terminal
};

// The station answers in real time from a thread of its own.
class MacFileStation : public MacFileTest {
   protected:
    void SetUp() override {
        station_ = true;
        MacFileTest::SetUp();
    }
};

TEST_F(MacFileTest, LinesRunTogetherUnlessTheyAskForALineEnd) {
    macro1("AB\r\nCD|\r\nE\nF\r\nG");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(line_out(), "ABCD\rEFG") << "an LF-only line end is a control byte";
    EXPECT_EQ(passes_, 0);
}

TEST_F(MacFileTest, ALongLineArrivesIn89BytePieces) {
    std::string piece(88, 'a');
    // Piece one ends in "!" and piece two starts with "END": neither holds
    // the command word, so both are sent.
    macro1(piece + "!END|\r\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(line_out(), piece + "!END\r");
}

// A receive-window row that starts with text, or -1.
int row_with(const WINDOW& w, const std::string& text) {
    for (int r = 0; r < wn_in_rows(&w); ++r)
        if (in_row(w, r).compare(0, text.size(), text) == 0) return r;
    return -1;
}

struct LoginCase {
    const char* name;
    const char* file;  // MACRO1.TLM
    std::vector<Answer> station;
};

constexpr const char* kLoginTail = "user|\r\n!WAIT 5 \"Password:\"\r\nsecret|\r\n";
const Answer kPassword = {"user\r", "\r\nPassword: "};

// A login whose first answer comes at every moment a fast or a slow station
// may give it: while the line is still being played (the player's receive
// poll shows it before the wait starts), at once after it, or only once the
// wait runs. Every wait must see its text, however the threads are timed.
const LoginCase kLogins[] = {
    {"answered at the line's first characters",
     "AT~~DT1|\r\n!WAIT 5 \"CONNECT\"\r\n",
     {{"AT", "\r\nCONNECT 9600\r\nlogin: "}, kPassword}},
    {"answered while the line's last pause plays",
     "ATDT1|~~\r\n!WAIT 5 \"CONNECT\"\r\n",
     {{"ATDT1\r", "\r\nCONNECT 9600\r\nlogin: "}, kPassword}},
    {"answered at once after the line",
     "ATDT1|\r\n!WAIT 5 \"CONNECT\"\r\n",
     {{"ATDT1\r", "\r\nCONNECT 9600\r\nlogin: "}, kPassword}},
    {"answered once the wait runs",
     "ATDT1|\r\n!WAIT 5 \"CONNECT\"\r\n",
     {{"ATDT1\r", "\r\nCONNECT 9600\r\nlogin: ", 400}, kPassword}},
    {"two waits on one burst",
     "ATDT1|~~\r\n!WAIT 5 \"CONNECT\"\r\n!WAIT 5 \"login:\"\r\n",
     {{"ATDT1\r", "\r\nCONNECT 9600\r\nlogin: "}, kPassword}},
};

// The station answers each prompt; the file waits for each answer before
// it goes on, and shows what arrives.
TEST_F(MacFileStation, ALoginAgainstAStationThatAnswers) {
    for (const LoginCase& c : kLogins) {
        SCOPED_TRACE(c.name);
        err0_ = "";
        macro1(std::string(c.file) + kLoginTail);
        int16_t r;
        std::string heard;
        {
            Answerer station(peer_, c.station);
            // Each idle pass of a wait sleeps as the wait itself would,
            // until a byte comes; far more passes than the time-outs need.
            std::vector<std::function<void()>> idle(200, [] { pc_wait(55); });
            r = run(idle);
            int64_t end = pc_ms() + 5000;
            while (station.heard().find("secret\r") == std::string::npos && pc_ms() < end)
                pc_wait(10);
            heard = station.heard();
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(heard, "ATDT1\ruser\rsecret\r") << "the answers and the typed text in order";
        EXPECT_GE(row_with(rx_wn, "CONNECT 9600"), 0) << "the answer is shown once";
        EXPECT_GE(row_with(rx_wn, "Password: secret"), 0);
        EXPECT_EQ(err0_, "") << "no error window";
        EXPECT_EQ(mac_busy, 0);
        com_flush(0, 3);
        cl_wn(&rx_wn);
    }
}

// Text the station sent before the line was played is no answer to it,
// even when a keyboard macro showed it just before the run.
TEST_F(MacFileTest, AWaitDoesNotCountWhatCameBeforeItsLine) {
    const char* files[] = {
        "!WAIT 1 \"CONNECT\"\r\nafter|\r\n",
        "ATDT1|\r\n!WAIT 1 \"CONNECT\"\r\nafter|\r\n",
    };
    for (const char* file : files) {
        SCOPED_TRACE(file);
        err1_ = "";
        macro1(file);
        line_in("CONNECT 9600\r\n");
        play("~");
        ASSERT_GE(row_with(rx_wn, "CONNECT 9600"), 0) << "the macro's poll showed it";
        EXPECT_EQ(run({nap(50), nap(50), nap(50)}), 3);
        EXPECT_EQ(err1_.substr(0, 25), "No response from Receiver");
        line_out();
        cl_wn(&rx_wn);
    }
}

// An answer that comes while the line before the wait is still playing (here
// during its closing pause) is shown by the play's receive poll; the wait
// still finds it there, as it would have on the line.
TEST_F(MacFileStation, AnAnswerShownWhileTheLineStillPlaysIsNotMissed) {
    macro1("user|~\r\n!WAIT 5 \"Password:\"\r\nsecret|\r\n");
    Answerer station(peer_, {{"user\r", "\r\nPassword: "}});
    EXPECT_EQ(run_answered(), 0) << err0_ << err1_;
    int64_t end = pc_ms() + 2000;
    while (station.heard().find("secret\r") == std::string::npos && pc_ms() < end) pc_wait(10);
    EXPECT_EQ(station.heard(), "user\rsecret\r");
    EXPECT_EQ(in_row(rx_wn, 2), "Password: secret") << "the answer shown once, then the next line";
    EXPECT_EQ(passes_, 0) << "no error window";
}

constexpr const char* kErrWrong = "Error # -1 in the macro system.     ";
constexpr const char* kErrNone = "Error # 1  in the macro system.     ";

struct WaitCase {
    const char* name;
    const char* line;
    const char* station;  // what arrives before the run (empty: nothing)
    int16_t result;
    const char* err0;  // the error window's rows, nullptr: no window
    const char* err1;
    int nap;  // hundredths the first idle pass of the wait sleeps
};

// Lines that end the run with the macro-system error window, and lines
// that succeed, against bytes that are already waiting.
const WaitCase kWaits[] = {
    {"quoted text arrives", "!WAIT 5 \"OK\"", "x\r\nOK\r\n", 0, nullptr, nullptr, 0},
    {"no figure at all", "!WAIT \"OK\"", "OK\r\n", 3, kErrWrong,
     "Macro text appears wrong.         ", 0},
    {"time-out 0", "!WAIT 0 \"OK\"", "OK\r\n", 3, kErrNone, "No response from Receiver         ",
     0},
    {"no quote: the whole line", "!WAIT 5 hello", "!WAIT 5 hello", 0, nullptr, nullptr, 0},
    {"figure inside the quotes", "!WAIT \"AB1\" 30", "AB1", 0, nullptr, nullptr, 0},
    {"empty quotes never match", "!WAIT 1 \"\"", "anything", 3, kErrNone,
     "No response from Receiver         ", 150},
    {"no second quote", "!WAIT 5 \"tail end", "the tail end", 0, nullptr, nullptr, 0},
};

TEST_F(MacFileTest, WaitLines) {
    for (const WaitCase& c : kWaits) {
        SCOPED_TRACE(c.name);
        err0_ = err1_ = "";
        macro1(std::string(c.line) + "\r\nafter|\r\n");
        if (*c.station) line_in(c.station);
        std::vector<std::function<void()>> steps;
        if (c.nap) steps.push_back(nap(c.nap));
        EXPECT_EQ(run(steps), c.result);
        if (c.err1) {
            EXPECT_EQ(err0_, c.err0);
            EXPECT_EQ(err1_.substr(0, 34), c.err1);
        } else {
            EXPECT_EQ(passes_, 0);
        }
        EXPECT_EQ(line_out(), c.result == 0 ? "after\r" : "")
            << "the rest is played only on success";
        com_flush(0, 3);
        cl_wn(&rx_wn);
    }
}

TEST_F(MacFileTest, ATimeOutOfZeroReadsNothing) {
    macro1("!WAIT 0 \"OK\"\r\n");
    line_in("OK\r\n");
    EXPECT_EQ(run(), 3);
    EXPECT_EQ(com_status(0, 1), 4) << "the bytes still wait in the ring";
}

TEST_F(MacFileTest, NoAnswerTimesOutWithNoResponse) {
    macro1("!WAIT 1 \"never\"\r\nafter|\r\n");
    int64_t t0 = pc_ms();
    EXPECT_EQ(run({nap(50), nap(50), nap(50)}), 3);
    int64_t took = pc_ms() - t0;
    EXPECT_GE(took, 1000);
    EXPECT_LT(took, 20000);
    EXPECT_EQ(err0_.substr(0, 10), "Error # 1 ");
    EXPECT_EQ(err1_.substr(0, 25), "No response from Receiver");
    EXPECT_EQ(line_out(), "");
}

TEST_F(MacFileTest, TheTimeOutMayStandAfterTheQuotes) {
    // The first figure is the 2 in the quotes: two seconds, not thirty.
    macro1("!WAIT \"A2\" 30\r\n");
    int64_t t0 = pc_ms();
    EXPECT_EQ(run({nap(250)}), 3);
    EXPECT_LT(pc_ms() - t0, 20000);
    EXPECT_EQ(err1_.substr(0, 25), "No response from Receiver");
}

// ESC during the wait: "Keyboard Abort Request", shown even though the menu's
// error-window suppression is on; the status field shows "WAIT" meanwhile.
TEST_F(MacFileTest, EscAbortsTheWait) {
    cfg.mac_err = 1;
    macro1("!WAIT 30 \"never\"\r\nafter|\r\n");
    std::string field;
    EXPECT_EQ(run({[&] {
                  field = status();
                  press({K_ESC});
              }}),
              3);
    EXPECT_EQ(field.substr(0, 4), "WAIT");
    EXPECT_EQ(err0_.substr(0, 10), "Error # 0 ");
    EXPECT_EQ(err1_.substr(0, 22), "Keyboard Abort Request");
    EXPECT_EQ(status().substr(0, 4), "    ");
    EXPECT_EQ(line_out(), "");
}

// A Ctrl-Break (a signal) ends the wait and the run, and stays for the main
// loop.
TEST_F(MacFileTest, CtrlBreakEndsTheRun) {
    macro1("!WAIT 30 \"never\"\r\nafter|\r\n");
    run({[] { press({K_BREAK}); }});
    EXPECT_EQ(ki_chk(), K_BREAK);
    EXPECT_EQ(line_out(), "");
    kbd_clear();
}

// A Ctrl-Break behind a key that waits (typed during the run) ends a long
// file between two lines all the same; the run does not count as played to
// its end, and both keys stay, in their order, for the main loop.
TEST_F(MacFileTest, ABreakBehindAWaitingKeyEndsTheRun) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "|\r\n";
    macro1(text);
    type("x");
    press({K_BREAK});
    EXPECT_EQ(run(), 4) << "cut short: not taken whole by the line";
    EXPECT_EQ(line_out(), "") << "not a line played";
    EXPECT_EQ(ki_next(), 'x');
    EXPECT_EQ(ki_chk(), K_BREAK);
    EXPECT_EQ(kbd_count(), 2);
    EXPECT_EQ(mac_busy, 0);
    kbd_clear();
}

// The window of recent text restarts past 80 characters; a text that
// arrives across the restart is still found.
TEST_F(MacFileTest, AnExpectedTextAcrossTheWindowRestartIsFound) {
    for (int noise : {75, 78, 79, 80, 81, 200}) {
        SCOPED_TRACE(noise);
        macro1("!WAIT 2 \"LOGIN:\"\r\nok|\r\n");
        line_in(std::string(static_cast<size_t>(noise), 'x') + "LOGIN:");
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(line_out(), "ok\r");
    }
}

TEST_F(MacFileTest, EndInsideASentenceEndsTheRun) {
    macro1("one|\r\nplease say !END now|\r\ntwo|\r\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(line_out(), "one\r");
}

struct Switch {
    const char* line;
    int16_t prt_before, disk_before;
    int16_t prt_after, disk_after;
};

// "!PRTON" only stops a running printer log and "!PRTOFF" only starts a
// stopped one; the disk-log words act in the plain sense.
const Switch kSwitches[] = {
    {"!PRTON", 0, 0, 0, 0},  {"!PRTON", 1, 0, 0, 0},  {"!PRTOFF", 0, 0, 1, 0},
    {"!PRTOFF", 1, 0, 1, 0}, {"!LOGON", 0, 0, 0, 1},  {"!LOGON", 0, 1, 0, 1},
    {"!LOGOFF", 0, 1, 0, 0}, {"!LOGOFF", 0, 0, 0, 0},
};

TEST_F(MacFileTest, LogCommandsAndTheirSenses) {
    std::snprintf(cfg.log_dir, sizeof cfg.log_dir, "%s/", dir_.c_str());
    for (const Switch& s : kSwitches) {
        SCOPED_TRACE(std::string(s.line) + " prt " + std::to_string(s.prt_before) + " disk " +
                     std::to_string(s.disk_before));
        if (s.prt_before) prt_lg();
        if (s.disk_before) {
            press({K_CR});
            disk_lg();
        }
        macro1(std::string("x ") + s.line + " y\r\n");
        press({K_CR});  // the log-name entry, if it asks
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(cfg.prt_log, s.prt_after);
        EXPECT_EQ(cfg.disk_log, s.disk_after);
        EXPECT_EQ(line_out(), "") << "a command line is not sent";
        kbd_clear();
        if (cfg.prt_log) prt_lg();
        if (cfg.disk_log) disk_lg();
    }
}

TEST_F(MacFileTest, TheFirstCommandWordInTableOrderDecides) {
    prt_lg();
    // "!PRTON" comes before "!END" in the table, so this line is "!PRTON".
    macro1("!END !PRTON\r\nstill|\r\n");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(cfg.prt_log, 0);
    EXPECT_EQ(line_out(), "still\r");
}

TEST_F(MacFileTest, FileNamesOfTheModes) {
    spit(dir_ + "/MACRO10.TLM", "ten|");
    EXPECT_EQ(run_macfile(11), 0);
    EXPECT_EQ(std::string(fname_buf), dir_ + "/MACRO10.TLM");
    EXPECT_EQ(line_out(), "ten\r");
    // Mode 1: the field (30 wide) starts with mac_dir; what it holds is used.
    std::strcpy(cfg.mac_dir, "./");
    spit(dir_ + "/m.tlm", "typed|");
    press({K_END});
    type("m.tlm");
    press({K_CR});
    EXPECT_EQ(run_macfile(1), 0);
    EXPECT_EQ(line_out(), "typed\r");
    EXPECT_EQ(std::string(fname_buf), "./m.tlm") << "the name stays for the next prompt";
}

// The field offers mac_dir, a directory: typing extends it, Tab completes.
TEST_F(MacFileTest, TheMacroDirectoryIsExtendedAndTabCompletes) {
    std::strcpy(cfg.mac_dir, "./");
    spit(dir_ + "/tabbed.tlm", "tabbed|");
    type("TAB");
    press({K_TAB, K_CR});
    EXPECT_EQ(run_macfile(1), 0);
    EXPECT_EQ(std::string(fname_buf), "./tabbed.tlm");
    EXPECT_EQ(line_out(), "tabbed\r");
}

// A message counts as sent once the line has taken every byte: the far side
// of the line in memory takes what is queued at each pass of the wait.
TEST_F(MacFileTest, ModeZeroEndsWithCtrlZAndACarriageReturn) {
    static std::string taken;
    taken.clear();
    md_idle = [] {
        char buf[256];
        for (int n; (n = com_mem_sent(0, buf, sizeof buf)) > 0;) taken.append(buf, n);
        com_delay(1);
    };
    spit(dir_ + "/MSG1.RDY", "");
    std::snprintf(fname_buf, sizeof fname_buf, "%s/MSG1.RDY", dir_.c_str());
    EXPECT_EQ(run_macfile(0), 0);
    EXPECT_EQ(taken + line_out(), "\x1a\r");
    taken.clear();
    spit(dir_ + "/MSG2.RDY", "text|\r\n!END\r\n");
    std::snprintf(fname_buf, sizeof fname_buf, "%s/MSG2.RDY", dir_.c_str());
    EXPECT_EQ(run_macfile(0), 0);
    EXPECT_EQ(taken + line_out(), "text\r") << "!END stops before the end of the file";
    md_idle = nullptr;
}

// A line that takes nothing (its far side never reads) does not count as a
// message sent: the run ends short once the stall's time has gone by.
TEST_F(MacFileTest, ModeZeroOnALineThatTakesNothingIsNotSent) {
    spit(dir_ + "/MSG1.RDY", "text|\r\n");
    std::snprintf(fname_buf, sizeof fname_buf, "%s/MSG1.RDY", dir_.c_str());
    EXPECT_EQ(run_macfile(0), 4);
}

TEST_F(MacFileTest, AFileThatWillNotOpen) {
    std::snprintf(fname_buf, sizeof fname_buf, "%s/none.rdy", dir_.c_str());
    {
        ModalScript silent({});
        EXPECT_EQ(run_macfile(0), 1);
        EXPECT_EQ(silent.passes(), 0) << "suppressed while mac_err is 1";
    }
    cfg.mac_err = 0;
    std::string row;
    {
        ModalScript script({[&] {
            row = scr_text(3, 37, 33);
            press({K_ESC});
        }});
        std::snprintf(fname_buf, sizeof fname_buf, "%s/none.rdy", dir_.c_str());
        EXPECT_EQ(run_macfile(0), 1);
    }
    EXPECT_EQ(row, "There has been a DOS error in    ");
    EXPECT_EQ(mac_busy, 0);
}

// ---------------------------------------------------------------- the menu

using MenuTest = MacFileTest;

TEST_F(MenuTest, ATypedCharacterPicksTheFirstLineItStarts) {
    spit("macmenu.tlm", "Name of a file\r\nAlpha\r\nbeta\r\nBravo\r\n");
    spit(dir_ + "/MACRO2.TLM", "two|");
    spit(dir_ + "/MACRO3.TLM", "three|");
    press({'B'});
    select_mac();
    EXPECT_EQ(line_out(), "two\r") << "item 3, the first line starting with b or B";
    EXPECT_EQ(cfg.mac_err, 0);
    press({K_DOWN, K_DOWN, K_DOWN, K_CR});
    select_mac();
    EXPECT_EQ(line_out(), "three\r");
}

TEST_F(MenuTest, EscRunsNothingAndTheScreenComesBack) {
    spit("macmenu.tlm", "Type a name\r\nLogin\r\n");
    spit(dir_ + "/MACRO1.TLM", "login|");
    std::string before = scr_text(5);
    press({K_ESC});
    select_mac();
    EXPECT_EQ(line_out(), "");
    EXPECT_EQ(scr_text(5), before);
}

TEST_F(MenuTest, ItemOneAsksForTheName) {
    std::strcpy(cfg.mac_dir, "./");
    spit("macmenu.tlm", "Type a name\r\nLogin\r\n");
    spit("mine.tlm", "mine|");
    press({'t', K_END});
    type("mine.tlm");
    press({K_CR});
    select_mac();
    EXPECT_EQ(line_out(), "mine\r");
}

TEST_F(MenuTest, ARunFromTheMenuIsSilentAboutAMissingFile) {
    spit("macmenu.tlm", "Name\r\nMissing\r\n");
    ModalScript script({});
    press({'M'});
    select_mac();
    EXPECT_EQ(script.passes(), 0) << "no file error window";
    EXPECT_EQ(cfg.mac_err, 0);
}

TEST_F(MenuTest, AMenuOfMoreThan51LinesShowsNothing) {
    std::string lines;
    for (int i = 0; i < 52; ++i) lines += "line " + std::to_string(i) + "\r\n";
    spit("macmenu.tlm", lines);
    spit(dir_ + "/MACRO1.TLM", "one|");
    press({'l'});
    select_mac();
    EXPECT_EQ(line_out(), "");
    EXPECT_EQ(ki_chk(), 'l') << "the key was not read";
    kbd_clear();
}

}  // namespace
