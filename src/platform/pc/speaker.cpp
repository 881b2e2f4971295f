// The speaker behind ports 42h, 43h and 61h: the host's bell, silence, or
// square-wave samples appended to a WAV file at the pitch the divisor gives.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr double kTimerHz = 1193180.0;
constexpr uint32_t kRate = 8000;
constexpr uint32_t kHeaderSize = 44;
constexpr uint8_t kHigh = 0xC0;
constexpr uint8_t kLow = 0x40;
constexpr uint16_t kPortCounter2 = 0x42;
constexpr uint16_t kPortMode = 0x43;
constexpr uint16_t kPortControl = 0x61;

enum class Sound { bell, off, wav };

// Owned by the speaker: the timer channel 2 latch, port 61h and the backend.
struct Speaker {
    uint8_t port61;
    uint8_t access;  // channel 2 access mode from port 43h: 1 low, 2 high, 3 both
    bool high_next;  // access 3: the next 42h byte is the high one
    uint8_t low;
    uint32_t divisor;  // 0 written means 65536
    bool on;
    int64_t since_ns;  // start of the part of the tone not yet written
    Sound sound;
    int wav_fd;
    uint32_t data_bytes;
    double phase;  // in periods, kept across tones so the wave stays whole
    double carry;  // fraction of a sample not yet written
} g_spk = {0, 3, false, 0, 65536, false, 0, Sound::bell, -1, 0, 0, 0};

int64_t now_ns() {
    return clock_ns();
}

void put_le(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void make_header(uint8_t* h, uint32_t data) {
    std::memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);  // PCM
    put_le(h + 22, 1, 2);  // mono
    put_le(h + 24, kRate, 4);
    put_le(h + 28, kRate, 4);  // bytes a second
    put_le(h + 32, 1, 2);      // block align
    put_le(h + 34, 8, 2);      // bits a sample
    std::memcpy(h + 36, "data", 4);
    put_le(h + 40, data, 4);
}

// A file this speaker wrote before (same format) is appended to.
bool ours(const uint8_t* h) {
    uint8_t want[kHeaderSize];
    make_header(want, get_le(h + 40, 4));
    return std::memcmp(h, want, 4) == 0 && std::memcmp(h + 8, want + 8, 32) == 0;
}

bool write_all(int fd, const void* p, size_t n, off_t at) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = pwrite(fd, c, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

void wav_give_up(const char* why) {
    if (why) dos_fail_text(why);
    if (g_spk.wav_fd >= 0) close(g_spk.wav_fd);
    g_spk.wav_fd = -1;
    g_spk.sound = Sound::off;
}

// Never overwrites a file that is not one of ours: the sound goes off instead.
void wav_open(const std::string& path) {
    g_spk.wav_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (g_spk.wav_fd < 0) {
        dos_fail(path.c_str(), errno);
        wav_give_up(nullptr);
        return;
    }
    uint8_t h[kHeaderSize];
    off_t size = lseek(g_spk.wav_fd, 0, SEEK_END);
    if (size == 0) {
        make_header(h, 0);
        if (!write_all(g_spk.wav_fd, h, sizeof h, 0))
            wav_give_up("speaker: cannot write the wav file");
        g_spk.data_bytes = 0;
        return;
    }
    if (size < static_cast<off_t>(kHeaderSize) ||
        pread(g_spk.wav_fd, h, sizeof h, 0) != kHeaderSize || !ours(h)) {
        return wav_give_up("speaker: the wav file exists and is not 8 kHz 8-bit mono; left alone");
    }
    g_spk.data_bytes = static_cast<uint32_t>(size - kHeaderSize);
}

void wav_append(double hz, int64_t ns) {
    double want = static_cast<double>(ns) * kRate / 1e9 + g_spk.carry;
    size_t n = static_cast<size_t>(want);
    g_spk.carry = want - static_cast<double>(n);
    uint8_t buf[4096];
    while (n > 0 && g_spk.wav_fd >= 0) {
        size_t k = n < sizeof buf ? n : sizeof buf;
        // cppcheck-suppress knownConditionTrueFalse ; k is at least 1: the loop runs for n > 0
        for (size_t i = 0; i < k; ++i) {
            buf[i] = g_spk.phase - static_cast<int64_t>(g_spk.phase) < 0.5 ? kHigh : kLow;
            g_spk.phase += hz / kRate;
        }
        g_spk.phase -= static_cast<double>(static_cast<int64_t>(g_spk.phase));
        uint8_t h[kHeaderSize];
        make_header(h, g_spk.data_bytes + static_cast<uint32_t>(k));
        if (!write_all(g_spk.wav_fd, buf, k, kHeaderSize + g_spk.data_bytes) ||
            !write_all(g_spk.wav_fd, h, sizeof h, 0)) {
            return wav_give_up("speaker: cannot write the wav file");
        }
        g_spk.data_bytes += static_cast<uint32_t>(k);
        n -= k;
    }
}

double pitch() {
    return kTimerHz / g_spk.divisor;
}

// Writes the part of the tone sounded since the last write.
void flush_tone() {
    int64_t now = now_ns();
    if (g_spk.on && g_spk.sound == Sound::wav) wav_append(pitch(), now - g_spk.since_ns);
    g_spk.since_ns = now;
}

void set_divisor(uint32_t d) {
    flush_tone();
    g_spk.divisor = d == 0 ? 65536 : d;
}

void set_control(uint8_t v) {
    bool on = (v & 3) == 3;
    if (on != g_spk.on) flush_tone();
    if (on && !g_spk.on && g_spk.sound == Sound::bell && pc_running()) pc_host()->bell();
    g_spk.on = on;
    g_spk.port61 = v;
}

void write_counter2(uint8_t v) {
    switch (g_spk.access) {
        case 1:
            set_divisor((g_spk.divisor & 0xFF00) | v);
            break;
        case 2:
            set_divisor((g_spk.divisor & 0x00FF) | static_cast<uint32_t>(v) << 8);
            break;
        default:
            if (!g_spk.high_next)
                g_spk.low = v;
            else
                set_divisor(g_spk.low | static_cast<uint32_t>(v) << 8);
            g_spk.high_next = !g_spk.high_next;
            break;
    }
}

// Only commands for channel 2 matter; a latch command (access 0) changes nothing.
void write_mode(uint8_t v) {
    uint8_t access = (v >> 4) & 3;
    if ((v >> 6) != 2 || access == 0) return;
    g_spk.access = access;
    g_spk.high_next = false;
}

}  // namespace

void spk_reset(const std::string& wiring) {
    spk_stop();
    g_spk.port61 = 0;
    g_spk.access = 3;
    g_spk.high_next = false;
    g_spk.divisor = 65536;
    g_spk.on = false;
    g_spk.phase = 0;
    g_spk.carry = 0;
    g_spk.sound = wiring == "off" ? Sound::off : Sound::bell;
    if (wiring.rfind("wav:", 0) == 0) {
        g_spk.sound = Sound::wav;
        wav_open(wiring.substr(4));
    }
}

void spk_stop() {
    flush_tone();
    g_spk.on = false;
    g_spk.port61 &= static_cast<uint8_t>(~3);
    if (g_spk.wav_fd >= 0) close(g_spk.wav_fd);
    g_spk.wav_fd = -1;
}

void pc_outp(uint16_t port, uint8_t value) {
    switch (port) {
        case kPortCounter2:
            write_counter2(value);
            break;
        case kPortMode:
            write_mode(value);
            break;
        case kPortControl:
            set_control(value);
            break;
        default:
            break;
    }
}

uint8_t pc_inp(uint16_t port) {
    return port == kPortControl ? g_spk.port61 : 0xFF;
}

double pc_speaker_hz() {
    return g_spk.on ? pitch() : 0.0;
}
