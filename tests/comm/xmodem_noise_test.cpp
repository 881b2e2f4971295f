// XMODEM receive against a sender whose line flips, drops, doubles and adds
// bytes (EOT, SOH and CAN among them, between and inside blocks), for many
// seeds: the kit reports success only with the exact file, and otherwise
// ends with an error of its own, keeping only blocks that came through whole.
#include <gtest/gtest.h>

#include <random>

#include "peer.h"
#include "platform/comm/xmodem.h"
#include "pty_port.h"

namespace {

std::vector<std::string> g_status;
void collect(const char* s) {
    g_status.push_back(s);
}

constexpr int kSeedsPerTest = 6;

// Whole blocks, a quarter of their bytes the ones that mean something on the
// line; at least five, so that one block's number is 04h.
std::string noisy_file(std::mt19937& rng) {
    static const char kMeaning[] = {kEot, kEot, kSoh, kCan, kAck, kNak};
    std::string s(static_cast<size_t>(5 + rng() % 4) * kBlock, '\0');
    for (char& c : s)
        c = rng() % 4 == 0 ? kMeaning[rng() % sizeof kMeaning] : static_cast<char>(rng());
    return s;
}

// The sender's side of a bad line, one random stream per seed.
class BadLine {
   public:
    // Bytes added inside a frame shift its check value into the data; the
    // one-byte checksum lets one such frame in 256 through, so with it
    // (shifts false) bytes inside frames are only flipped or lost.
    BadLine(uint32_t seed, bool shifts) : rng_(seed), shifts_(shifts) {}

    // What arrives of out: maybe stray bytes or the previous frame before it,
    // its header byte lost or changed, and single bytes damaged.
    std::string pass(const std::string& out, const std::string& previous) {
        std::string got = stray(previous);
        for (size_t i = 0; i < out.size(); ++i) {
            char b = out[i];
            if (i == 0 && out.size() > 1 && one_in(10)) {
                if (one_in(2)) continue;
                b = static_cast<char>(rng());
            }
            unsigned kind = one_in(500) ? rng() % 4 : 4;
            if (!shifts_ && (kind == 2 || kind == 3)) kind = 0;
            switch (kind) {
                case 0:
                    got += static_cast<char>(b ^ (1 + rng() % 255));
                    break;
                case 1:
                    break;
                case 2:
                    got += std::string(2, b);
                    break;
                case 3:
                    got += header_byte();
                    got += b;
                    break;
                default:
                    got += b;
            }
        }
        return got;
    }
    // An answer from the kit as the sender hears it: -1 when lost.
    int hear(int c) {
        if (c == kAck && one_in(30)) return one_in(2) ? -1 : kNak;
        return c;
    }

   private:
    bool one_in(unsigned n) { return rng() % n == 0; }
    uint32_t rng() { return static_cast<uint32_t>(rng_()); }
    char header_byte() {
        static const char kHeaders[] = {kEot, kSoh, kCan, 'x'};
        return kHeaders[rng() % sizeof kHeaders];
    }
    std::string stray(const std::string& previous) {
        if (!one_in(6)) return "";
        switch (rng() % 4) {
            case 0:
                return std::string(2, kEot);
            case 1:
                return std::string(1, kEot);
            case 2: {
                // The block before, damaged in its data: whole, its ACK
                // would be taken for one of this block.
                std::string again = previous;
                if (!again.empty()) again[3 + rng() % kBlock] ^= 0x20;
                return again;
            }
            default:
                return std::string(1, header_byte());
        }
    }
    std::mt19937 rng_;
    bool shifts_;
};

std::string frame(uint8_t blk, const std::string& data, bool crc) {
    uint8_t out[kFrameMax];
    int n = xm_build(out, blk, reinterpret_cast<const uint8_t*>(data.data()), crc);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// A plain XMODEM sender on fd behind a BadLine; ends when done, when the kit
// cancels, or when stop is set.
class Sender {
   public:
    Sender(int fd, uint32_t seed, bool crc, const std::atomic<bool>& stop)
        : fd_(fd), line_(seed, crc), stop_(stop) {}

    void run(const std::string& data) {
        int c = kComRxEmpty;
        while (!stop_ && c != kCrcAsk && c != kNak) c = answer(1000);
        bool crc = c == kCrcAsk;
        std::string previous;
        for (size_t at = 0; at < data.size() && !stop_; at += kBlock) {
            auto blk = static_cast<uint8_t>(at / kBlock + 1);
            std::string f = frame(blk, data.substr(at, kBlock), crc);
            if (!until_ack(f, previous)) return;
            previous = f;
        }
        until_ack(std::string(1, kEot), previous);
    }

   private:
    static constexpr int kTries = 20;
    // Far longer than the kit takes to answer: an answer that came after the
    // block was sent again would be taken for the answer to the next one.
    static constexpr int kAnswerMs = 3000;
    static constexpr int kCancelled = -2;

    bool until_ack(const std::string& out, const std::string& previous) {
        for (int i = 0; i < kTries && !stop_; ++i) {
            drain();  // stale answers
            write_fd(fd_, line_.pass(out, previous));
            int c = answer(kAnswerMs);
            if (c == kAck) return true;
            if (c == kCancelled) return false;
        }
        return false;
    }
    void drain() {
        char buf[512];
        while (read(fd_, buf, sizeof buf) > 0) {
        }
    }
    // ACK, NAK, 'C', kCancelled, or kComRxEmpty when none came within ms.
    int answer(int ms) {
        int64_t end = mono_now_ms() + ms;
        bool can = false;
        while (!stop_ && mono_now_ms() < end) {
            std::string b = read_fd(fd_, 1, 50);
            if (b.empty()) continue;
            int c = line_.hear(static_cast<uint8_t>(b[0]));
            if (c == kCan && can) return kCancelled;
            can = c == kCan;
            if (c == kAck || c == kNak || c == kCrcAsk) return c;
        }
        return kComRxEmpty;
    }
    int fd_;
    BadLine line_;
    const std::atomic<bool>& stop_;
};

class Noisy : public PtyPortOf<::testing::TestWithParam<int>> {
   protected:
    std::string file = dir.at("in.bin");

    void SetUp() override {
        xm_timing.byte_ms = 100;
        // Half the seeds with the quiet after an EOT shorter than the wait
        // between bytes of a block, as it is outside tests.
        xm_timing.eot_quiet_ms = GetParam() % 2 ? 20 : 100;
        xm_timing.crc_ms = 1000;
        xm_timing.start_ms = 1000;
        xm_timing.block_ms = 2000;
        open_port(4096, 512, 19200, true);
    }
    // One transfer; true when the kit reported success.
    bool transfer(uint32_t seed) {
        std::mt19937 rng(seed);
        std::string data = noisy_file(rng);
        bool crc = seed % 2 == 0;
        xm_timing.crc_tries = crc ? 3 : 0;
        g_status.clear();
        std::atomic<bool> stop{false};
        std::thread th([&] { Sender(peer, seed, crc, stop).run(data); });
        int rc = xm_recv(0, file.c_str(), collect, 27);
        stop = true;
        th.join();
        com_flush(0, 3);
        read_fd(peer, 65536, 100);
        std::string got = slurp(file);
        if (rc == kXmOk) {
            EXPECT_EQ(got.size(), data.size());
            EXPECT_TRUE(got == data) << "success with a wrong file";
            EXPECT_EQ(g_status.back(), "XMODEM Download Complete - Received " +
                                           std::to_string(data.size() / kBlock) + " Blocks to " +
                                           file.substr(0, kXmNameShown) + ".");
            return true;
        }
        EXPECT_TRUE(rc == kXmProtocol || rc == kXmRetries || rc == kXmTimeout) << rc;
        EXPECT_EQ(g_status.back().rfind("XMODEM ERROR - ", 0), 0u) << g_status.back();
        EXPECT_EQ(got.size() % kBlock, 0u);
        EXPECT_TRUE(data.compare(0, got.size(), got) == 0) << "a damaged block was kept";
        return false;
    }
};

TEST_P(Noisy, SuccessOnlyWithTheExactFile) {
    int good = 0;
    for (int i = 0; i < kSeedsPerTest; ++i) {
        uint32_t seed = static_cast<uint32_t>(GetParam() * kSeedsPerTest + i);
        SCOPED_TRACE("seed " + std::to_string(seed));
        if (transfer(seed)) ++good;
    }
    // The line is bad, not hopeless: most transfers get through.
    EXPECT_GT(good, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Noisy, ::testing::Range(0, 8));

}  // namespace
