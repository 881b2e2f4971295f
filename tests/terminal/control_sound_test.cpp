// The system's sounds, heard through the speaker's WAV wiring: which tones a
// sound plays, for how long, and what silences them.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "control_fixture.h"
#include "run_queue.h"
#include "services/services.h"

namespace {

using namespace control_test;

constexpr int kRate = 8000;
constexpr size_t kHeader = 44;

// The speaker's output file, or empty when this binary's speaker is wired
// elsewhere.
std::string wav_file() {
    std::string w = wiring_get("TALVORN_SOUND");
    return w.rfind("wav:", 0) == 0 ? w.substr(4) : std::string();
}

std::vector<uint8_t> samples() {
    std::ifstream f(wav_file(), std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (all.size() <= kHeader) return {};
    return std::vector<uint8_t>(all.begin() + kHeader, all.end());
}

// The pitch the speaker really sounds for a requested frequency.
double pitch(int f) {
    int div = f < 21 ? 0xFFFF : 1331000 / f;
    return 1193180.0 / div;
}

struct Heard {
    size_t n;       // samples
    size_t edges;   // level changes: two per period of the square wave
    double waited;  // samples' worth of the time the thread waited for a CPU
};

class SoundTest : public Terminal {
   protected:
    void SetUp() override {
        Terminal::SetUp();
        if (wav_file().empty()) GTEST_SKIP() << "speaker not wired to a WAV file";
    }
    Heard hear(const std::function<void()>& f) {
        size_t from = samples().size();
        double w0 = run_queue_seconds();
        f();
        double w1 = run_queue_seconds();
        std::vector<uint8_t> s = samples();
        Heard h{s.size() - from, 0, (w1 - w0) * kRate};
        for (size_t i = from + 1; i < s.size(); ++i) h.edges += s[i] != s[i - 1];
        return h;
    }
    // Tones as f, d pairs: the samples their durations take and the edges
    // their pitches make, each within a fifth (sleeps run a little long).
    // A busy machine runs the sleeps longer still, by the time the thread
    // waited for a CPU: that much more is allowed, at the highest pitch. A
    // sleep too long of the program's own is not covered by that.
    void expect_tones(const Heard& h, std::initializer_list<std::pair<int, int>> tones) {
        double n = 0, edges = 0, top = 0;
        for (auto [f, d] : tones) {
            n += kRate * d / 100.0;
            edges += 2 * pitch(f) * d / 100.0;
            top = std::max(top, pitch(f));
        }
        double got_n = static_cast<double>(h.n), got_edges = static_cast<double>(h.edges);
        EXPECT_GE(got_n, n - (n * 0.2 + 16));
        EXPECT_LE(got_n, n * 1.2 + h.waited + 16) << "waited for a CPU: " << h.waited;
        EXPECT_GE(got_edges, edges - (edges * 0.2 + 4));
        EXPECT_LE(got_edges, edges * 1.2 + 2 * top * h.waited / kRate + 4)
            << "waited for a CPU: " << h.waited;
    }
};

TEST_F(SoundTest, ShortBeepOnlyWhileSoundIsOn) {
    cfg.sound = 0;
    EXPECT_EQ(hear([] { alarm(0); }).n, 0u);
    cfg.sound = 1;
    expect_tones(hear([] { alarm(0); }), {{1400, 8}});
    // Any kind without a sound of its own is the short beep.
    expect_tones(hear([] { alarm(17); }), {{1400, 8}});
}

// The about screen, the exit question and "WAIT" beep only while sound is on.
TEST_F(SoundTest, AboutExitAndWaitBeepOnlyWhileSoundIsOn) {
    const struct {
        const char* what;
        void (*run)();
    } cases[] = {
        {"about screen",
         [] {
             press({'x'});
             dis_copy();
         }},
        {"exit question",
         [] {
             ModalScript s({[] { press({'n'}); }});
             do_exit();
         }},
        {"WAIT",
         [] {
             mac_busy = 1;
             up_status(&fk_wn);
             mac_busy = 0;
         }},
    };
    for (const auto& c : cases) {
        cfg.sound = 0;
        EXPECT_EQ(hear(c.run).n, 0u) << c.what;
        cfg.sound = 1;
        Heard h = hear(c.run);
        SCOPED_TRACE(c.what);
        expect_tones(h, {{1400, 8}});
    }
}

TEST_F(SoundTest, AlertAndErrorTonesIgnoreTheSoundSwitch) {
    cfg.sound = 0;
    const int16_t a2[6] = {440, 3, 880, 2, 660, 2};
    const int16_t a3[6] = {1000, 4, 0, 2, 500, 2};
    const int16_t er[6] = {300, 2, 600, 2, 1200, 3};
    std::memcpy(cfg.alert2_snd, a2, sizeof a2);
    std::memcpy(cfg.alert3_snd, a3, sizeof a3);
    std::memcpy(cfg.err_snd, er, sizeof er);
    expect_tones(hear([] { alarm(2); }), {{440, 3}, {880, 2}, {660, 2}});
    // A frequency of 0 is the lowest tone and still lasts its time.
    expect_tones(hear([] { alarm(3); }), {{1000, 4}, {0, 2}, {500, 2}});
    expect_tones(hear([] { alarm(4); }), {{300, 2}, {600, 2}, {1200, 3}});
}

TEST_F(SoundTest, ErrorWindowSoundsTheErrorTonesOnlyForKnownKinds) {
    const int16_t er[6] = {700, 2, 700, 2, 700, 2};
    std::memcpy(cfg.err_snd, er, sizeof er);
    expect_tones(hear([] {
                     ModalScript s({[] { press({K_ESC}); }});
                     err_win(kErrFile, 0, 0);
                 }),
                 {{700, 6}});
    EXPECT_EQ(hear([] {
                  ModalScript s({[] { press({K_ESC}); }});
                  err_win(8, 0, 0);
              }).n,
              0u);
}

TEST_F(SoundTest, AlertOneRepeatsItsTonesUntilEsc) {
    const int16_t a1[6] = {800, 2, 900, 2, 1000, 2};
    std::memcpy(cfg.alert1_snd, a1, sizeof a1);
    Heard h = hear([] {
        ModalScript s({[] {}, [] { press({K_ESC}); }});
        alarm(1);
    });
    expect_tones(h, {{800, 2}, {900, 2}, {1000, 2}, {800, 2}, {900, 2}, {1000, 2}});
}

TEST_F(SoundTest, WaitInTheStatusFieldBeepsEachTime) {
    cfg.sound = 1;
    mac_busy = 1;
    expect_tones(hear([] {
                     up_status(&fk_wn);
                     up_status(&fk_wn);
                 }),
                 {{1400, 8}, {1400, 8}});
    cfg.sound = 0;
    EXPECT_EQ(hear([] { up_status(&fk_wn); }).n, 0u);
}

}  // namespace
