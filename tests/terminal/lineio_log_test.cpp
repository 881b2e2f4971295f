// The disk log and the printer log: the name entry, append or new file, the
// exact bytes of received and typed traffic in each mode, the log reaching
// the disk at every line end, a full disk, and the printer codes.
#include <sys/stat.h>

#include "macro_fixture.h"

namespace {

using namespace macro_test;

class LogTest : public MacroTest {
   protected:
    void SetUp() override {
        MacroTest::SetUp();
        std::snprintf(cfg.log_dir, sizeof cfg.log_dir, "%s/", dir_.c_str());
        log_ = dir_ + "/TALVORN.LOG";
    }
    // Keys through the transmit path, as the main loop hands them on.
    static void send_keys(std::initializer_list<int> keys) {
        for (int c : keys) send_tx(c, &tx_wn, &rx_wn);
    }
    std::string log_;
};

TEST_F(LogTest, EnterTakesTheDefaultNameAndAppends) {
    spit(log_, "old\r\n");
    ModalScript script({});
    press({K_CR});
    disk_lg();
    EXPECT_EQ(cfg.disk_log, 1);
    ASSERT_NE(log_fp, nullptr);
    EXPECT_EQ(status().substr(0, 4), "LogF");
    send_tx('A', &tx_wn, &rx_wn);
    send_tx(K_CR, &tx_wn, &rx_wn);
    disk_lg();
    EXPECT_EQ(cfg.disk_log, 0);
    EXPECT_EQ(log_fp, nullptr);
    EXPECT_EQ(status().substr(0, 4), "    ");
    EXPECT_EQ(slurp(log_), "old\r\nA\r\n");
    EXPECT_EQ(script.passes(), 0) << "no error window";
    line_out();
}

TEST_F(LogTest, NewFileModeReplacesTheOldLog) {
    spit(log_, "old\r\n");
    cfg.log_mode = 1;
    press({K_CR});
    disk_lg();
    displ_rx('B', &tx_wn, &rx_wn);
    EXPECT_EQ(log_closed(log_), "B");
}

TEST_F(LogTest, TheEntryHoldsTheWholeDefaultNameAndEscKeepsIt) {
    // A long log directory: the default name is longer than 40 characters.
    std::string sub = dir_ + "/long-directory-for-logs/";
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::snprintf(cfg.log_dir, sizeof cfg.log_dir, "%s", sub.c_str());
    std::string want = sub + "TALVORN.LOG";
    ASSERT_LE(sub.size(), static_cast<size_t>(kIniText));
    ASSERT_GT(want.size(), 40u);
    // An edited field is stored cut to its width: a field of 40 would lose
    // the end of the name.
    press({K_END, 'x', K_BS, K_CR});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    displ_rx('z', &tx_wn, &rx_wn);
    disk_lg();
    EXPECT_EQ(slurp(want), "z");
    press({'x', 'y', K_ESC});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    displ_rx('w', &tx_wn, &rx_wn);
    EXPECT_EQ(log_closed(want), "zw") << "ESC keeps the default, whatever was typed";
}

TEST_F(LogTest, ATypedNameIsUsed) {
    std::string other = dir_ + "/x.log";
    // End, then Backspace over "TALVORN.LOG" and type "x.log".
    press({K_END});
    for (int i = 0; i < 11; ++i) press({K_BS});
    type("x.log");
    press({K_CR});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    displ_rx('q', &tx_wn, &rx_wn);
    EXPECT_EQ(log_closed(other), "q");
}

TEST_F(LogTest, AFileThatWillNotOpenShowsTheFileErrorAndStaysOff) {
    std::snprintf(cfg.log_dir, sizeof cfg.log_dir, "%s/no/such/dir/", dir_.c_str());
    cfg.mac_err = 0;
    std::string row0, row1;
    ModalScript script({[&] {
        row0 = scr_text(3, 37, 33);
        row1 = scr_text(4, 37, 33);
        press({K_ESC});
    }});
    press({K_CR});
    disk_lg();
    EXPECT_EQ(row0, "There has been a DOS error in    ");
    EXPECT_EQ(row1, "opening the file.  Please check  ");
    EXPECT_EQ(cfg.disk_log, 0);
    EXPECT_EQ(log_fp, nullptr);
}

// Every writer's bytes, in one log: received text, typed text with the
// screen not split and in the three split modes, and a macro's escapes.
TEST_F(LogTest, ExactBytesOfEachWriter) {
    cfg.lf_after_cr = 1;
    press({K_CR});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    const std::string rx =
        "AB\x07\n\x90"
        "C\r\n";
    for (unsigned char b : rx) displ_rx(static_cast<int8_t>(b), &tx_wn, &rx_wn);
    send_keys({'t', 'y', K_CR});
    split(kSplitChar);
    send_keys({'c', 'h', K_CR});
    cfg.split_mode = kSplitLine;
    send_keys({'l', 'x', K_BS, 'n', K_CR});
    cfg.split_mode = kSplitBuf;
    send_keys({'b', 'u', K_CR, K_ALT_S});
    cfg.split_mode = kSplitChar;
    play("m^M^A~|");
    EXPECT_EQ(log_closed(log_), "ABC\r\nty\r\nch\rln\rm\r");
    line_out();
}

// A crash or a power cut must cost at most the line being written: each
// line end is on the disk while the log is still open.
TEST_F(LogTest, EveryLineEndReachesTheDiskAtOnce) {
    press({K_CR});
    disk_lg();
    send_keys({'o', 'n', 'e', K_CR});
    EXPECT_EQ(slurp(log_), "one\r\n");
    for (unsigned char b : std::string("rx\r")) displ_rx(b, &tx_wn, &rx_wn);
    EXPECT_EQ(slurp(log_), "one\r\nrx\r\n");
    split(kSplitChar);
    send_keys({'c', K_CR});
    EXPECT_EQ(slurp(log_), "one\r\nrx\r\nc\r") << "a line ending in a CR alone";
    line_out();
}

// A full disk: the operator is told once, and the log is off, status
// field included; what follows is neither written nor reported again.
TEST_F(LogTest, AFailedWriteSwitchesTheLogOffAndSaysSoOnce) {
    cfg.mac_err = 0;
    std::string row0, field;
    ModalScript script({[&] {
        row0 = scr_text(3, 37, 33);
        field = status();
        press({K_ESC});
    }});
    press({K_END});
    for (int i = 0; i < 80; ++i) press({K_BS});
    type("/dev/full");
    press({K_CR});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    EXPECT_EQ(status().substr(0, 4), "LogF");
    send_keys({'a', 'b', K_CR});
    EXPECT_EQ(row0, "There has been a DOS error in    ");
    EXPECT_EQ(field.substr(0, 4), "    ") << "the log was off before the window showed";
    EXPECT_EQ(cfg.disk_log, 0);
    EXPECT_EQ(log_fp, nullptr);
    send_keys({'c', K_CR});
    for (unsigned char b : std::string("d\r")) displ_rx(b, &tx_wn, &rx_wn);
    EXPECT_EQ(script.passes(), 1) << "one window, once";
    EXPECT_EQ(line_out(), "ab\rc\r") << "the line goes on";
}

// ---------------------------------------------------------------- printer

using PrinterTest = LogTest;

TEST_F(PrinterTest, SwitchOnWritesItsCodesAndOffItsOwn) {
    const int16_t on[kIniPrt] = {27, 64, 999, 13, 999, 10};
    const int16_t off[kIniPrt] = {12, 999, 999, 999, 999, 999};
    std::memcpy(cfg.prt_on, on, sizeof on);
    std::memcpy(cfg.prt_off, off, sizeof off);
    prt_lg();
    EXPECT_EQ(cfg.prt_log, 1);
    EXPECT_EQ(status().substr(0, 4), "LogP");
    cfg.lf_after_cr = 1;
    for (int b : {0x68, 0x0D, 0x0A, 0x07, 0xC4}) prt_rxch(b);
    prt_lg();
    EXPECT_EQ(cfg.prt_log, 0);
    EXPECT_EQ(status().substr(0, 4), "    ");
    EXPECT_EQ(slurp(prn_), "\x1b@\r\nh\r\n\n\x07\xC4\x0C");
}

TEST_F(PrinterTest, AllCodesUnsetWriteNothingButTheLogStillRuns) {
    prt_lg();
    EXPECT_EQ(cfg.prt_log, 1);
    press({K_CR});
    disk_lg();
    EXPECT_EQ(status().substr(0, 4), "LogB");
    prt_lg();
    EXPECT_EQ(status().substr(0, 4), "LogF");
    EXPECT_EQ(cfg.prt_log, 0);
    EXPECT_EQ(slurp(prn_), "<missing>");
}

TEST_F(PrinterTest, TheMainLoopPrintsWhatItTakesFromThePort) {
    prt_lg();
    line_in(std::string("ab\r\n\x1b\xfe", 6));
    int done = 0;
    for (int i = 0; i < 100 && done < 6; ++i) done += proc_rx(&tx_wn, &rx_wn);
    prt_lg();
    EXPECT_EQ(slurp(prn_), std::string("ab\r\n\x1b\xfe", 6)) << "unfiltered, no line feed added";
}

// A printer that fails on the first switch-off code: the printer error
// window with -1, and the log stays on, so the next switch tries again.
TEST_F(PrinterTest, AFailingPrinterKeepsTheLogOn) {
    cfg.prt_off[0] = 12;
    cfg.prt_off[1] = 13;
    prt_lg();
    cfg.mac_err = 0;
    std::string row1;
    ModalScript script({[&] {
        row1 = scr_text(4, 37, 33);
        press({K_ESC});
    }});
    std::string wired = prn_;
    setenv("TALVORN_PRN", "/dev/full", 1);
    prt_lg();
    setenv("TALVORN_PRN", wired.c_str(), 1);
    EXPECT_EQ(row1, "error # -1     Please check the  ");
    EXPECT_EQ(cfg.prt_log, 1);
    EXPECT_EQ(status().substr(0, 4), "LogP");
    prt_lg();
    EXPECT_EQ(cfg.prt_log, 0);
    EXPECT_EQ(slurp(prn_), "\x0C\r");
    EXPECT_EQ(script.passes(), 1);
}

}  // namespace
