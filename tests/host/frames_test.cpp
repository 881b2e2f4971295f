// Frames on a real pseudo-terminal: the first draws everything, later ones
// only the changed spans, each in one write(), and nothing when nothing
// changed, however many changes came between two flushes.
#include "host_test_util.h"

namespace {

enum Mark { kStarted = 1, kFirst, kSame, kTouched, kFew, kMany, kWaited, kStream, kAfterStream };

void paint_first(Video& v) {
    paint_blank(v);
    paint_text(v, 0, 0, "TALVORN II", 0x1F);
    paint_text(v, 1, 0, "\xC9\xCD\xCD\xBB", 0x1E);
    v.crow = 24;
    v.ccol = 0;
}

// The cells paint_few changes against paint_first, in drawing order.
const std::pair<int, int> kFewCells[] = {{5, 10}, {5, 11}, {12, 40}, {20, 70}};

void paint_few(Video& v) {
    paint_first(v);
    paint_text(v, 5, 10, "ab", 0x4E);
    v.at[12][40] = 0x70;  // the character stays, only the colours change
    v.ch[20][70] = 0xC9;
    v.crow = 5;
    v.ccol = 12;
}

uint8_t many_char(int r, int c, int pass) {
    return static_cast<uint8_t>('A' + (r + c + pass) % 26);
}

void paint_many(Video& v, int pass) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            v.ch[r][c] = many_char(r, c, pass);
            v.at[r][c] = static_cast<uint8_t>(0x10 + pass);
        }
    }
}

// Every cell written on its own and announced on its own, as the window
// kit writes; pc_touch() for each.
void child_write_cells_one_by_one(int pass) {
    Video& v = pc_vid();
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            v.ch[r][c] = many_char(r, c, pass);
            v.at[r][c] = static_cast<uint8_t>(0x10 + pass);
            pc_touch();
        }
    }
}

// A stream of received text through the teletype, with the cheap periodic
// step after every byte, as the receive loop runs.
constexpr int kStreamBytes = 4000;

void stream_text(bool service) {
    for (int i = 0; i < kStreamBytes; ++i) {
        Regs r{};
        r.ax = static_cast<uint16_t>(0x0E00 | (i % 50 == 49 ? '\n' : 'a' + i % 26));
        uint16_t flags = 0;
        pc_int(0x10, r, flags);
        if (service) pc_service();
    }
}

void frames_child() {
    child_start();
    child_mark(kStarted);
    child_paint(paint_first);
    child_mark(kFirst);
    pc_flush();
    child_mark(kSame);
    pc_touch();
    pc_flush();
    child_mark(kTouched);
    child_paint(paint_few);
    child_mark(kFew);
    child_write_cells_one_by_one(1);
    pc_flush();
    child_mark(kMany);
    child_write_cells_one_by_one(2);
    pc_wait(0);
    child_mark(kWaited);
    int64_t t0 = pc_ms();
    stream_text(true);
    child_mark(kStream, pc_ms() - t0);
    pc_flush();
    child_mark(kAfterStream);
    pc_exit(0);
}

class FramesTest : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(run_.start(TermEnv{}, frames_child)) << run_.why(); }

    Step next(int tag) {
        Step s;
        EXPECT_TRUE(run_.until(tag, &s)) << run_.why();
        model_.new_frame();
        model_.feed(s.bytes);
        EXPECT_TRUE(model_.unknown.empty()) << model_.unknown[0];
        return s;
    }

    PtyRun run_;
    TermModel model_;
    Video want_{};
};

TEST_F(FramesTest, FirstFrameDrawsAllAfterTheModesGoOn) {
    Step s = next(kStarted);
    EXPECT_TRUE(model_.alt) << visible(s.bytes);
    EXPECT_TRUE(model_.keypad && model_.cursor_keys) << visible(s.bytes);
    EXPECT_TRUE(model_.printed.empty());
    s = next(kFirst);
    EXPECT_EQ(s.writes, 1u);
    EXPECT_EQ(model_.clears, 1);
    EXPECT_EQ(model_.printed.size(), static_cast<size_t>(kRows * kCols));
    paint_first(want_);
    EXPECT_TRUE(shows(model_, want_, Palette::Sixteen, true));
    EXPECT_EQ(model_.row_utf8(1).substr(0, 12), "╔══╗");
    EXPECT_FALSE(model_.scrolled) << "the bottom-right cell must not scroll the screen";
}

TEST_F(FramesTest, NothingChangedWritesNothing) {
    next(kFirst);
    for (int tag : {kSame, kTouched}) {
        Step s = next(tag);
        EXPECT_EQ(s.writes, 0u) << tag;
        EXPECT_EQ(s.bytes, "") << tag;
    }
}

TEST_F(FramesTest, AFewChangedCellsAreTheirSpansOnly) {
    next(kTouched);
    Step s = next(kFew);
    EXPECT_EQ(s.writes, 1u);
    EXPECT_EQ(model_.clears, 0) << visible(s.bytes);
    std::vector<std::pair<int, int>> few(std::begin(kFewCells), std::end(kFewCells));
    EXPECT_EQ(model_.printed, few) << visible(s.bytes);
    paint_few(want_);
    EXPECT_TRUE(shows(model_, want_, Palette::Sixteen, true));
    EXPECT_LT(s.bytes.size(), 120u) << visible(s.bytes);
}

// Two thousand changes, each announced on its own, are one frame.
TEST_F(FramesTest, ManyChangesBetweenFlushesAreOneFrame) {
    next(kFew);
    Step s = next(kMany);
    EXPECT_EQ(s.writes, 1u);
    EXPECT_EQ(model_.printed.size(), static_cast<size_t>(kRows * kCols));
    paint_few(want_);
    paint_many(want_, 1);
    EXPECT_TRUE(shows(model_, want_, Palette::Sixteen, true));
    s = next(kWaited);
    EXPECT_EQ(s.writes, 1u) << "pc_wait flushes once before it looks";
    paint_many(want_, 2);
    EXPECT_TRUE(shows(model_, want_, Palette::Sixteen, true));
}

// The periodic step draws at most every 20 ms: the bound follows from the
// time the stream really took, so a slow machine gets more frames, never
// one per byte.
TEST_F(FramesTest, AStreamIsDrawnAtTheFrameRateNotPerByte) {
    next(kWaited);
    Step s = next(kStream);
    int64_t most = s.value / 20 + 1;
    EXPECT_LE(s.writes, most) << kStreamBytes << " bytes in " << s.value << " ms";
    EXPECT_LT(s.writes, static_cast<uint32_t>(kStreamBytes));
    next(kAfterStream);
    Video want{};
    ASSERT_TRUE(headless_video(
        [] {
            paint_many(pc_vid(), 2);
            pc_vid().crow = 5;
            pc_vid().ccol = 12;
            stream_text(false);
        },
        &want));
    EXPECT_TRUE(shows(model_, want, Palette::Sixteen, true));
}

// The request to enlarge stands alone on a small terminal; once the
// terminal is large enough the screen is drawn whole. The new size alone,
// no key after it, ends the sleep: the signal pipe is polled beside the tty.
enum SmallMark { kSmall = 1, kGrown };

void small_child() {
    child_start();
    child_paint(paint_first);
    child_mark(kSmall);
    int woke = pc_wait(10000);
    child_mark(kGrown, woke);
    child_wait_key();
    pc_exit(0);
}

TEST(SmallTerminalTest, AsksToEnlargeThenANewSizeAloneDrawsAll) {
    PtyRun run;
    TermEnv env;
    env.rows = 24;
    ASSERT_TRUE(run.start(env, small_child)) << run.why();
    Step s;
    ASSERT_TRUE(run.until(kSmall, &s)) << run.why();
    TermModel m;
    m.feed(s.bytes);
    EXPECT_EQ(m.row_utf8(0).substr(0, 60),
              "TALVORN II needs 80 x 25; this is 80x24. Please enlarge.    ");
    ASSERT_FALSE(m.printed.empty());
    for (const auto& [r, c] : m.printed) EXPECT_EQ(r, 0) << "one line only";
    run.resize(25, 80);
    ASSERT_TRUE(run.until(kGrown, &s)) << run.why();
    EXPECT_EQ(s.value, 1) << "the sleep ran out instead of waking on the new size";
    m.new_frame();
    m.feed(s.bytes);
    EXPECT_EQ(m.clears, 1);
    Video want{};
    paint_first(want);
    EXPECT_TRUE(shows(m, want, Palette::Sixteen, true)) << visible(s.bytes);
    run.type("k");
}

}  // namespace
