// The run form of the receive path against the byte-by-byte one: the same
// streams, fed once through displ_rx a byte at a time and once through
// displ_run in runs of many sizes, must leave the same screen (characters
// and attributes), cursors, received line, recall line and buffer, disk log
// and alerts. Since both forms show a byte the same way, the window and the
// recall buffer are held against prt_ch too, the character display that
// the received characters must look as. And the receive step on a real
// line: what follows an alert's line end reaches the alert's reply exactly
// as it would byte by byte.
#include <cstring>
#include <vector>

#include "lineio_fixture.h"

namespace lineio_test {
namespace {

// Everything the receive path can change.
struct State {
    std::vector<uint8_t> ch, at;
    int rx_row, rx_col, tx_row, tx_col, hw_row, hw_col, rx_attr;
    std::string rx_line_all, rc_line_all;
    int rx_count, rc_count;
    std::vector<std::string> recall;
    std::string log;
    std::vector<std::string> alerts;  // the alert-1 windows, where they came
    std::string play;                 // the play buffer: alert 2's reply was copied in

    bool operator==(const State&) const = default;
};

// The receive window's cells, cursor and attribute, the recall line and the
// recall buffer of two states.
void expect_same_display(const State& got, const State& want) {
    EXPECT_EQ(got.ch, want.ch);
    EXPECT_EQ(got.at, want.at);
    EXPECT_EQ(got.rx_row, want.rx_row);
    EXPECT_EQ(got.rx_col, want.rx_col);
    EXPECT_EQ(got.rx_attr, want.rx_attr);
    EXPECT_EQ(got.rc_line_all, want.rc_line_all);
    EXPECT_EQ(got.rc_count, want.rc_count);
    EXPECT_EQ(got.recall, want.recall);
}

std::vector<std::string>* g_alerts = nullptr;

// Settings of a case on top of the line tests' own.
struct Case {
    const char* what;
    int hilite, wrap, split, recall, blanked;
    std::string stream;
};

std::string lines(int n, int seed) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        int len = 40 + (i * 7 + seed) % 40;
        for (int k = 0; k < len; ++k) s += static_cast<char>('A' + (i + k + seed) % 26);
        s += (i % 3 == 0) ? " word " : "\r\n";
    }
    return s;
}

using namespace std::string_literals;

const std::string kControls = "ab\x01\x1b[31mcd\x07\te\tf\bg\b\b\x7fh\x80\xff\xc1i\x00j\r\n"s +
                              "\r\r\n\b\bxy\x0b\x0c\x1f z\r";
const std::string kLong = std::string(150, 'L') + " " + std::string(170, 'M') + "\b\b\r\n";
const std::string kAlerts =
    "a FIRE line\r\nLOGIN: \r\nBELL and FIRE\r\n" + std::string(197, '-') + "FIRE\r" + "LOG" +
    "IN\r\nplain\r\nwrap me FIRE and more words to pass the point BELL here\r\n";

const Case kCases[] = {
    {"plain lines, highlighting", 1, 0, 0, 200, 0, lines(60, 1)},
    {"plain lines, no highlighting, small recall", 0, 0, 0, 3, 0, lines(40, 2)},
    {"controls and high bytes, highlighting", 1, 0, 0, 50, 0, kControls + lines(5, 3)},
    {"controls and high bytes, no highlighting", 0, 0, 0, 50, 0, kControls + lines(5, 4)},
    {"lines past the width", 1, 0, 0, 50, 0, kLong + kLong + lines(30, 5)},
    {"word wrap at 30", 0, 30, 0, 50, 0, lines(30, 6) + kLong},
    {"word wrap at 77, highlighting", 1, 77, 0, 50, 0, kLong + lines(20, 7)},
    {"alerts", 1, 0, 0, 50, 0, kAlerts + kAlerts},
    {"alerts with word wrap", 0, 20, 0, 50, 0, kAlerts},
    {"split, character mode", 1, 0, kSplitChar, 50, 0, lines(30, 8) + kAlerts + kControls},
    {"split, line mode", 0, 40, kSplitLine, 50, 0, kLong + kAlerts},
    {"split, buffer mode", 1, 0, kSplitBuf, 50, 0, kControls + lines(20, 9)},
    {"screen blanked", 1, 0, 0, 50, 1, lines(5, 10) + kAlerts},
};

// Run sizes: single bytes, odd sizes that cut lines anywhere, whole rows
// and more, and a mix.
const std::vector<std::vector<int>> kRuns = {
    {1}, {2}, {3}, {7}, {13}, {78}, {79}, {80}, {200}, {512}, {4096}, {1, 64, 2, 5, 300, 3, 17},
};

class LineRuns : public LineTest {
   protected:
    void SetUp() override {
        LineTest::SetUp();
        g_alerts = &alerts_;
        // The alert-1 window is ended at once; where it came is noted.
        md_idle = [] {
            g_alerts->push_back(std::to_string(rx_wn.crow) + "," + std::to_string(rx_wn.ccol) +
                                "," + std::to_string(rc_mf ? rc_mf->count : -1));
            press({K_ESC});
        };
    }
    void TearDown() override {
        md_idle = nullptr;
        g_alerts = nullptr;
        LineTest::TearDown();
    }

    // The terminal afresh for case c, the disk log on.
    void fresh(const Case& c) {
        if (log_fp) log_text();
        if (split_on) ss_toggle();
        mf_clr(rc_mf);
        free_mem(rc_mf);
        rc_mf = mf_def(nullptr, c.recall, kRcWidth);
        rc_wn.mf = rc_mf;
        mf_ = rc_mf;
        line_reset();
        find_mac(0);
        cl_wn(&rx);
        mv_csr(0, 0, &rx);
        mv_cs(0, 0, &tx);
        rx.attr = static_cast<uint8_t>(cfg.rx_attr);
        cfg.rx_hilite = static_cast<int16_t>(c.hilite);
        cfg.wrap_col = static_cast<int16_t>(c.wrap);
        cfg.alert1_on = cfg.alert2_on = cfg.alert3_on = 1;
        strcpy(cfg.alert1_text, "FIRE");
        strcpy(cfg.alert2_text, "LOGIN");
        strcpy(cfg.alert3_text, "BELL");
        strcpy(cfg.alert2_reply, "R2>");
        // Tones of no length: the alerts cost no time.
        const int16_t snd[] = {500, 0, 600, 0, 0, 0};
        memcpy(cfg.alert1_snd, snd, sizeof snd);
        memcpy(cfg.alert2_snd, snd, sizeof snd);
        memcpy(cfg.alert3_snd, snd, sizeof snd);
        cfg.sound = 1;
        if (c.split) show_split(c.split);
        scr_shown = c.blanked ? 0 : 1;
        alerts_.clear();
        log_on();
    }

    State state() {
        State s;
        const Video& v = pc_vid();
        s.ch.assign(&v.ch[0][0], &v.ch[0][0] + kRows * kCols);
        s.at.assign(&v.at[0][0], &v.at[0][0] + kRows * kCols);
        s.rx_row = rx.crow;
        s.rx_col = rx.ccol;
        s.tx_row = tx.crow;
        s.tx_col = tx.ccol;
        s.hw_row = v.crow;
        s.hw_col = v.ccol;
        s.rx_attr = rx.attr;
        s.rx_line_all.assign(rx_line, sizeof rx_line);
        s.rc_line_all.assign(rc_line, sizeof rc_line);
        s.rx_count = rx_cnt;
        s.rc_count = rc_cnt;
        for (int i = 0; i < rc_mf->count; ++i) s.recall.push_back(mf_line(i));
        s.alerts = alerts_;
        s.play = mac_buf;
        scr_shown = 1;
        s.log = log_text();
        return s;
    }

    // The stream in runs, each through displ_run as the receive step hands
    // it on: a byte it stops at goes through displ_rx, the run goes on after.
    void feed_runs(const std::string& s, const std::vector<int>& sizes) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
        size_t at = 0;
        for (size_t k = 0; at < s.size(); ++k) {
            int n = static_cast<int>(
                std::min(static_cast<size_t>(sizes[k % sizes.size()]), s.size() - at));
            int done = 0;
            while (done < n) {
                int got = displ_run(p + at + done, n - done, &tx, &rx);
                ASSERT_GE(got, 0);
                ASSERT_LE(got, n - done);
                done += got;
                if (done < n) displ_rx(static_cast<int8_t>(p[at + done++]), &tx, &rx);
            }
            at += static_cast<size_t>(n);
        }
    }

    std::vector<std::string> alerts_;
};

TEST_F(LineRuns, RunsLeaveEverythingAsBytesDo) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fresh(c);
        rx_feed(c.stream);
        State bytes = state();
        if (!c.blanked) {
            EXPECT_FALSE(bytes.recall.empty()) << "the case reaches the recall buffer";
        }
        for (const std::vector<int>& sizes : kRuns) {
            SCOPED_TRACE("first run size " + std::to_string(sizes[0]));
            fresh(c);
            feed_runs(c.stream, sizes);
            State runs = state();
            expect_same_display(runs, bytes);
            EXPECT_EQ(runs.tx_row, bytes.tx_row);
            EXPECT_EQ(runs.tx_col, bytes.tx_col);
            EXPECT_EQ(runs.hw_row, bytes.hw_row);
            EXPECT_EQ(runs.hw_col, bytes.hw_col);
            EXPECT_EQ(runs.rx_line_all, bytes.rx_line_all);
            EXPECT_EQ(runs.rx_count, bytes.rx_count);
            EXPECT_EQ(runs.log, bytes.log);
            EXPECT_EQ(runs.alerts, bytes.alerts);
            EXPECT_EQ(runs.play, bytes.play);
            if (::testing::Test::HasFailure()) return;  // one case's report is enough
        }
    }
}

// What the window and the recall buffer show of a stream is what prt_ch
// makes of its bytes one by one, less the bytes the receive path drops and
// with the spaces the word wrap turns into line ends (the alerts off: they
// are the receive path's own).
TEST_F(LineRuns, RunsShowWhatPrtChShows) {
    for (const Case& c : kCases) {
        if (c.blanked) continue;
        SCOPED_TRACE(c.what);
        fresh(c);
        cfg.alert1_on = cfg.alert2_on = cfg.alert3_on = 0;
        for (unsigned char b : c.stream) {
            int ch = static_cast<int8_t>(b);
            if (ch < 8 || ch == '\n') continue;
            if (ch == ' ' && cfg.wrap_col != 0 && rx.ccol > cfg.wrap_col) ch = K_CR;
            prt_ch(&rx, ch, kPrtRx);
        }
        State shown = state();
        for (const std::vector<int>& sizes : {kRuns.front(), kRuns.back()}) {
            SCOPED_TRACE("first run size " + std::to_string(sizes[0]));
            fresh(c);
            cfg.alert1_on = cfg.alert2_on = cfg.alert3_on = 0;
            feed_runs(c.stream, sizes);
            State runs = state();
            expect_same_display(runs, shown);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST_F(LineRuns, TheCasesRaiseTheirAlerts) {
    fresh(kCases[7]);
    rx_feed(kCases[7].stream);
    State s = state();
    // Three lines of each copy carry FIRE within their first 200 characters.
    EXPECT_EQ(s.alerts.size(), 6u);
    EXPECT_EQ(s.play, "R2>");
    EXPECT_NE(s.log.find("R2>"), std::string::npos) << "the reply is typed and logged";
}

TEST_F(LineRuns, RunStopsBeforeTheLineEndOfAnAlert) {
    fresh(kCases[0]);
    const std::string s = "say LOGIN\rnext";
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    EXPECT_EQ(displ_run(p, static_cast<int>(s.size()), &tx, &rx), 9) << "at the carriage return";
    EXPECT_EQ(std::string(rx_line), "say LOGIN");
    EXPECT_EQ(mac_buf[0], '\0') << "no reply yet";
    EXPECT_EQ(displ_run(p, 4, &tx, &rx), 4) << "no line end, no stop";
}

// The alert-2 reply reads the line while it plays: what the peer sent after
// the alert's line end must reach it there, as the byte-by-byte step sends
// it, and the printer log must get every byte the main loop took.
TEST_F(LineRuns, ReceiveStepGivesTheReplyWhatFollowsItsLine) {
    const std::string stream = "one\r\nLOGIN:\r\nafter the line\r\nBELL\r\n" + lines(10, 11);
    std::string screens[2], logs[2], printed[2], plays[2];
    const std::string prn = term_test::scratch_path("printer.prn");
    open_line();
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way ? "runs" : "bytes");
        fresh(kCases[0]);
        cfg.alert2_on = 1;
        std::remove(prn.c_str());
        prt_lg();
        peer_send(stream);
        int got = 0;
        for (int i = 0; i < 1000 && got < static_cast<int>(stream.size()); ++i) {
            int n = way ? rx_take(&tx, &rx, 1) : rx_poll(&tx, &rx);
            if (n == -1) break;
            if (!way && n >= 0) prt_rxch(n);
            got += way ? n : 1;
        }
        prt_lg();
        EXPECT_EQ(com_status(0, kStRxCount), 0) << "everything was taken";
        for (int r = 0; r < kRows; ++r) screens[way] += scr_text(r) + "\n";
        logs[way] = log_text();
        plays[way] = mac_buf;
        printed[way] = slurp(prn);
    }
    EXPECT_EQ(plays[0], "R2>") << "the reply played";
    EXPECT_EQ(screens[1], screens[0]);
    EXPECT_EQ(logs[1], logs[0]);
    EXPECT_EQ(printed[1], printed[0]);
    EXPECT_EQ(plays[1], plays[0]);
}

}  // namespace
}  // namespace lineio_test
