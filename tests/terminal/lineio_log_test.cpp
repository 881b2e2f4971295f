// The disk log and the printer log: the name entry, append or new file, the
// exact bytes of received and typed traffic in each mode, the log reaching
// the disk at every line end, a full disk, and the printer codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "env_wired.h"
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

// The default is an offer: a typed name replaces it, and Tab completes a
// name from the directory (the current one here).
TEST_F(LogTest, ATypedNameReplacesTheDefaultAndTabCompletesOne) {
    type("day1.log");
    press({K_CR});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    displ_rx('a', &tx_wn, &rx_wn);
    EXPECT_EQ(log_closed(dir_ + "/day1.log"), "a");
    spit(dir_ + "/day2-notes.log", "");
    press({0x15});  // Ctrl-U
    type("DAY2");
    press({K_TAB, K_CR});
    disk_lg();
    ASSERT_EQ(cfg.disk_log, 1);
    displ_rx('b', &tx_wn, &rx_wn);
    EXPECT_EQ(log_closed(dir_ + "/day2-notes.log"), "b");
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

// ---------------------------------------------------------------- stamps

// The disk log with its lines stamped (TALVORN_LOG_TIME=1), on a line in
// memory and a virtual clock that only the test moves.
class StampedLogTest : public LogTest {
   protected:
    StampedLogTest() { in_memory_ = true; }
    void SetUp() override {
        LogTest::SetUp();
        pc_set_local_time({2027, 1, 4, 9, 21, 7, 12});
    }
    // The log on under its default name: a new file, or (append) after what
    // the file holds.
    void log_on(bool append = false) {
        cfg.log_mode = append ? 0 : 1;
        press({K_CR});
        disk_lg();
        ASSERT_EQ(cfg.disk_log, 1);
    }
    // The peer sends bytes and the main loop's receive step takes all of them,
    // in one run.
    void receive(const std::string& bytes) {
        line_in(bytes);
        int taken = proc_rx(&tx_wn, &rx_wn);
        ASSERT_EQ(taken, static_cast<int>(bytes.size()));
    }
    static void later(int ms) { pc_sleep_ms(ms); }
    // The stamp of 09:21:07.120 on the day set, ms milliseconds on.
    static std::string at(int ms) {
        int t = 7120 + ms;
        char s[40];
        std::snprintf(s, sizeof s, "2027-01-04T09:21:%02d.%03d ", t / 1000, t % 1000);
        return s;
    }
    EnvWired wired_{"TALVORN_LOG_TIME", "1"};
};

TEST_F(StampedLogTest, EachReceivedLineBeginsWithTheTimeOfItsFirstByte) {
    log_on();
    receive("first\r\n");
    later(5);
    receive("second\r\n");
    later(1000);
    receive("\r\n");  // an empty line
    later(60);
    // Dropped bytes stay out; the line begins at the first byte the log keeps.
    receive("\x07\x90x\x08y\r");
    later(2);
    receive("\nlast");
    EXPECT_EQ(log_closed(log_), at(0) + "first\r\n" + at(5) + "second\r\n" + at(1005) + "\r\n" +
                                    at(1065) + "x\x08y\r\n" + at(1067) + "last");
}

// One received line over two runs of the receive step: one stamp, at the
// first run's time.
TEST_F(StampedLogTest, ALineOverTwoReceiveRunsHasOneStamp) {
    log_on();
    receive("abc");
    later(250);
    receive("def\r\nnext");
    EXPECT_EQ(log_closed(log_), at(0) + "abcdef\r\n" + at(250) + "next");
}

// Typed text by the split mode: a line of the log ends with a line feed, so
// only the unsplit screen's lines each get their own stamp; a line sent in
// line mode is logged, and stamped, when it is sent.
TEST_F(StampedLogTest, TypedTextByEachSplitMode) {
    struct Case {
        const char* name;
        int mode;  // 0: not split
        std::string want;
    } cases[] = {
        {"not split", 0, at(0) + "ab\r\n" + at(13) + "\r\n" + at(13) + "c"},
        {"character mode", kSplitChar, at(0) + "ab\r\rc"},
        {"line mode", kSplitLine, at(3) + "ab\r" + "\r"},
        {"buffer mode", kSplitBuf, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (split_on) ss_toggle();
        if (c.mode != 0) split(c.mode);
        pc_set_local_time({2027, 1, 4, 9, 21, 7, 12});
        log_on();
        send_keys({'a', 'b'});
        later(3);
        send_keys({K_CR});
        later(10);
        send_keys({K_CR});
        if (c.mode != kSplitLine) send_keys({'c'});
        EXPECT_EQ(log_closed(log_), c.want);
    }
}

// Received and typed bytes on one line of the log: one stamp, at its first
// byte, whichever side wrote it.
TEST_F(StampedLogTest, ALineOfTypedAndReceivedBytesHasOneStamp) {
    split(kSplitChar);
    log_on();
    send_keys({'h', 'i'});
    later(20);
    receive("ok\r\n");
    later(5);
    receive("yes");
    later(5);
    send_keys({'!'});
    EXPECT_EQ(log_closed(log_), at(0) + "hiok\r\n" + at(25) + "yes!");
}

// The log switched on in the middle of a received line begins with a stamp,
// and so does each later start of it, appended after what it held.
TEST_F(StampedLogTest, ALogSwitchedOnMidLineBeginsWithAStamp) {
    receive("before ");
    later(10);
    log_on();
    later(10);
    receive("during");
    later(10);
    disk_lg();
    receive(" off ");
    later(10);
    log_on(true);
    receive("again\r\n");
    EXPECT_EQ(log_closed(log_), at(20) + "during" + at(40) + "again\r\n");
}

// Without the switch the log is the plain one (ExactBytesOfEachWriter holds
// every writer's bytes); the command line's word wins over the environment.
TEST_F(StampedLogTest, TheSwitchIsTheWiringUnlessTheCommandLineSetsIt) {
    struct Case {
        const char* env;  // TALVORN_LOG_TIME; nullptr: unset
        int set;          // wiring_set_log_time; -1: not called
        bool stamped;
    } cases[] = {
        {nullptr, -1, false}, {"", -1, false}, {"0", -1, false},   {"1", -1, true},
        {"yes", -1, true},    {"1", 0, false}, {nullptr, 1, true}, {"0", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "unset") + " set " + std::to_string(c.set));
        wired_.set(c.env);
        wiring_set_log_time(c.set);
        log_on();
        receive("ab\r\n");
        wiring_set_log_time(-1);
        EXPECT_EQ(log_closed(log_), (c.stamped ? at(0) : "") + "ab\r\n");
    }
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

// TALVORN_PRN for one test.
struct PrnWired : EnvWired {
    explicit PrnWired(const std::string& w) : EnvWired("TALVORN_PRN", w.c_str()) {}
};

// Received text as the main loop hands it to the printer log.
void print_rx(const std::string& text) {
    for (unsigned char b : text) prt_rxch(b);
}

// What path holds once it holds want, or after 10 s (a spooler writes it in
// its own time).
std::string once_it_holds(const std::string& path, const std::string& want) {
    std::string got;
    for (int i = 0; i < 500 && (got = slurp(path)) != want; ++i) pc_wait(20);
    return got;
}

// Each line reaches the printer when its line end is received, to a file and
// through a spooler alike, not when a block of them is full.
TEST_F(PrinterTest, EachLineReachesThePrinterAtItsLineEnd) {
    std::string out = dir_ + "/spooled";
    for (const std::string& wiring : {prn_, "|exec cat > " + out}) {
        SCOPED_TRACE(wiring);
        std::string seen = wiring == prn_ ? prn_ : out;
        std::remove(seen.c_str());
        PrnWired wired(wiring);
        prt_lg();
        print_rx("first line\r");
        EXPECT_EQ(once_it_holds(seen, "first line\r"), "first line\r");
        print_rx("second\nthird");
        EXPECT_EQ(once_it_holds(seen, "first line\rsecond\n"), "first line\rsecond\n");
        cfg.lf_after_cr = 1;
        print_rx("\r");
        cfg.lf_after_cr = 0;
        std::string all = "first line\rsecond\nthird\r\n";
        EXPECT_EQ(once_it_holds(seen, all), all);
        prt_lg();
        EXPECT_EQ(once_it_holds(seen, all), all);
    }
}

// Ends the process with SIGTERM (a Ctrl-Break) unless told in time that the
// test got through: a printer log that waits for its printer fails the test
// instead of hanging it.
class Watchdog {
   public:
    explicit Watchdog(int seconds)
        : t_([this, seconds] {
              std::unique_lock<std::mutex> lk(mu_);
              if (!cv_.wait_for(lk, std::chrono::seconds(seconds), [this] { return done_; }))
                  kill(getpid(), SIGTERM);
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            done_ = true;
        }
        cv_.notify_all();
        t_.join();
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread t_;
};

// A spooler that stops reading: the printer log goes on without it, keys
// and received bytes are still taken, and the bytes it loses are told once
// with the printer error window.
TEST_F(PrinterTest, ASpoolerThatStopsReadingHoldsNothingUp) {
    std::string pid_file = dir_ + "/pid";
    PrnWired wired("|echo $$ > " + pid_file + "; exec sleep 60");
    cfg.mac_err = 0;
    std::string row1;
    ModalScript script({[&] {
        row1 = scr_text(4, 37, 33);
        press({K_ESC});
    }});
    prt_lg();
    std::string line = std::string(63, 'x') + "\r";
    {
        Watchdog dog(20);
        // More than its pipe and what is kept for it.
        for (int i = 0; i < (3 << 20) / 64; ++i) print_rx(line);
    }
    EXPECT_EQ(script.passes(), 1) << "one window, once";
    EXPECT_EQ(row1, "error # -1     Please check the  ");
    EXPECT_EQ(cfg.prt_log, 1);
    kbd_push(0x1E61);
    uint16_t key = 0;
    EXPECT_TRUE(kbd_pop(&key));
    EXPECT_EQ(key, 0x1E61) << "a key is taken";
    line_in("after\r");
    int taken = 0;
    for (int i = 0; i < 200 && taken < 6; ++i) taken += proc_rx(&tx_wn, &rx_wn);
    EXPECT_EQ(taken, 6) << "received bytes are taken";
    pid_t pid = static_cast<pid_t>(std::atoi(slurp(pid_file).c_str()));
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
}

// A printer device that stops taking bytes and then takes them again: what
// it did not take is kept for it and written as it takes it, with no more
// traffic to push it; what did not fit is lost and told once, and once it
// has caught up a new loss is told again.
TEST_F(PrinterTest, APrinterThatStallsGetsWhatWasKeptForIt) {
    std::string fifo = dir_ + "/lp0";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int rd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(rd, 0);
    int pipe_size = fcntl(rd, F_GETPIPE_SZ);
    ASSERT_GT(pipe_size, 0);
    PrnWired wired(fifo);
    cfg.mac_err = 0;
    ModalScript script({[] { press({K_ESC}); }, [] { press({K_ESC}); }});
    // What the printer gets, until want bytes or 2 s without one.
    auto read_all = [&](size_t want) {
        std::string got;
        char buf[65536];
        for (int quiet = 0; quiet < 100 && got.size() < want;) {
            ssize_t k = read(rd, buf, sizeof buf);
            if (k > 0) {
                got.append(buf, static_cast<size_t>(k));
                quiet = 0;
            } else {
                pc_wait(20);  // the sleeps give the printer what was kept
                ++quiet;
            }
        }
        return got;
    };
    auto lines = [](char c, size_t bytes) {
        std::string text;
        while (text.size() < bytes) text += std::string(63, c) + "\r";
        return text;
    };
    prt_lg();
    // Within what the pipe and the keeping take: nothing lost.
    std::string fits = lines('a', static_cast<size_t>(pipe_size) + 32 * 1024);
    print_rx(fits);
    EXPECT_EQ(script.passes(), 0);
    EXPECT_EQ(read_all(fits.size()), fits);
    // Beyond it: the start arrives whole, the rest is lost, and told.
    std::string much = lines('b', static_cast<size_t>(pipe_size) + 256 * 1024);
    print_rx(much);
    EXPECT_EQ(script.passes(), 1);
    std::string got = read_all(much.size());
    EXPECT_GE(got.size(), static_cast<size_t>(pipe_size) + 64 * 1024 - 512);
    EXPECT_LT(got.size(), much.size());
    EXPECT_EQ(got, much.substr(0, got.size()));
    // Caught up: the next lines print, and a new loss is told again.
    print_rx("again\r");
    EXPECT_EQ(read_all(6), "again\r");
    print_rx(much);
    EXPECT_EQ(script.passes(), 2);
    read_all(much.size());
    prt_lg();
    close(rd);
}

}  // namespace
