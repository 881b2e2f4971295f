// The speaker on ports 42h, 43h and 61h and its backends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pc_test_util.h"

namespace {

// The base class has already started the PC when a test begins. The sound setting is a
// process-wide environment variable, so TearDown clears it before the next test can inherit it.
class SpeakerTest : public TempDirTest {
   protected:
    void TearDown() override {
        unsetenv("TALVORN_SOUND");
        TempDirTest::TearDown();
    }

    void start(const std::string& sound, Host* h = nullptr) {
        setenv("TALVORN_SOUND", sound.c_str(), 1);
        pc_start(h ? h : host_headless_create());
    }

    // B6h makes timer channel 2 a square wave generator that takes its divisor low byte first:
    // 1193 is 04A9h, sent as A9h, then 04h. Setting the two low bits of port 61h opens the
    // speaker, and writing the old value back closes it.
    static void tone(uint16_t divisor, int ms) {
        pc_outp(0x43, 0xB6);
        pc_outp(0x42, static_cast<uint8_t>(divisor));
        pc_outp(0x42, static_cast<uint8_t>(divisor >> 8));
        uint8_t was = pc_inp(0x61);
        pc_outp(0x61, was | 3);
        pc_sleep_ms(ms);
        pc_outp(0x61, was);
    }

    static uint32_t le32(const std::string& s, size_t at) {
        uint32_t v;
        std::memcpy(&v, s.data() + at, 4);
        return v;
    }
    static uint16_t le16(const std::string& s, size_t at) {
        uint16_t v;
        std::memcpy(&v, s.data() + at, 2);
        return v;
    }
};

// The pitch follows the divisor: 1193180 / 1193 is 1000 Hz, a period of 8
// samples at 8 kHz.
TEST_F(SpeakerTest, WavHoldsTheSquareWaveAtTheDivisorsPitch) {
    std::string wav = path("tone.wav");
    start("wav:" + wav);
    tone(1193, 250);
    std::string s = slurp(wav);
    ASSERT_GE(s.size(), 44u);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(s, 20), 1);
    EXPECT_EQ(le16(s, 22), 1);
    EXPECT_EQ(le32(s, 24), 8000u);
    EXPECT_EQ(le16(s, 34), 8);
    EXPECT_EQ(s.substr(36, 4), "data");
    uint32_t data = le32(s, 40);
    // The 44 bytes are the header and the RIFF size leaves out its own first 8, so both fields
    // must match the file while the PC still runs.
    EXPECT_EQ(data, s.size() - 44);
    EXPECT_EQ(le32(s, 4), s.size() - 8);
    // 250 ms at 8000 one-byte samples a second is 2000 bytes; the upper limit leaves room for a
    // sleep that overruns.
    EXPECT_GE(data, 1950u);
    EXPECT_LE(data, 2400u);
    int rises = 0;
    // Samples are unsigned around 128, hence the casts. Each step from below to above is one
    // period: 250 rises in 2000 samples give 1000 Hz.
    for (size_t i = 45; i < s.size(); ++i) rises += uint8_t(s[i]) > 128 && uint8_t(s[i - 1]) < 128;
    double hz = rises / (data / 8000.0);
    EXPECT_NEAR(hz, 1000.0, 20.0);
    tone(2386, 100);
    std::string t = slurp(wav);
    EXPECT_GT(le32(t, 40), data + 700) << "a second tone is appended";
    EXPECT_EQ(le32(t, 40), t.size() - 44);
}

TEST_F(SpeakerTest, PitchAndPortState) {
    start("off");
    EXPECT_EQ(pc_speaker_hz(), 0.0);
    pc_outp(0x43, 0xB6);
    pc_outp(0x42, 0xA9);
    pc_outp(0x42, 0x04);
    EXPECT_EQ(pc_speaker_hz(), 0.0);
    pc_outp(0x61, 0x03);
    EXPECT_NEAR(pc_speaker_hz(), 1193180.0 / 0x04A9, 1e-6);
    EXPECT_EQ(pc_inp(0x61), 0x03);
    pc_outp(0x61, 0x01);
    EXPECT_EQ(pc_speaker_hz(), 0.0) << "both bits gate the speaker";
    EXPECT_EQ(pc_inp(0x60), 0xFF);
    EXPECT_FALSE(std::filesystem::exists("talvorn.prn"));
}

TEST_F(SpeakerTest, BellRingsOncePerTone) {
    FakeHost* h = new FakeHost;
    start("bell", h);
    // Each tone writes port 61h twice, and only the write that opens the speaker may ring.
    tone(1331, 10);
    tone(1331, 10);
    EXPECT_EQ(h->bells, 2);
}

TEST_F(SpeakerTest, ForeignFileIsLeftAlone) {
    spit("song.wav", "not a wave file at all, but precious data of somebody's");
    start("wav:song.wav");
    tone(1193, 20);
    pc_stop();
    EXPECT_EQ(slurp("song.wav"), "not a wave file at all, but precious data of somebody's");
}

}  // namespace
