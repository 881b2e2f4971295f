// XMODEM frames: the check values and what a damaged frame looks like.
#include <gtest/gtest.h>

#include <string>

#include "platform/comm/xmodem.h"

namespace {

const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(Frame, CheckValues) {
    // The published check value of CRC-16/XMODEM.
    EXPECT_EQ(xm_crc(bytes("123456789"), 9), 0x31C3);
    EXPECT_EQ(xm_crc(bytes(""), 0), 0);
    EXPECT_EQ(xm_sum(bytes("123456789"), 9), static_cast<uint8_t>(0x1DD));
    std::string ff(128, '\xff');
    EXPECT_EQ(xm_sum(bytes(ff), 128), static_cast<uint8_t>(128 * 255));
}

TEST(Frame, BuiltFramesCheckAndEveryBitFlipIsCaught) {
    uint8_t data[kBlock];
    for (int i = 0; i < kBlock; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    for (bool crc : {false, true}) {
        SCOPED_TRACE(crc);
        uint8_t frame[kFrameMax];
        int len = xm_build(frame, 0xFE, data, crc);
        ASSERT_EQ(len, crc ? 133 : 132);
        EXPECT_EQ(frame[0], kSoh);
        EXPECT_EQ(frame[1], 0xFE);
        EXPECT_EQ(frame[2], 0x01);
        EXPECT_EQ(xm_body_len(kBlock, crc), len - 1);
        ASSERT_EQ(xm_check(frame + 1, kBlock, crc), kFrameOk);
        for (int pos = 1; pos < len; ++pos) {
            for (int bit = 0; bit < 8; ++bit) {
                frame[pos] ^= static_cast<uint8_t>(1 << bit);
                int want = pos <= 2 ? kFrameBadNum : kFrameBadSum;
                ASSERT_EQ(xm_check(frame + 1, kBlock, crc), want) << pos << " " << bit;
                frame[pos] ^= static_cast<uint8_t>(1 << bit);
            }
        }
    }
}

TEST(Frame, ChecksumMissesWhatCrcCatches) {
    // Two compensating changes leave the sum alone but not the CRC: the reason
    // the kit asks for CRC-16 first.
    uint8_t data[kBlock] = {};
    uint8_t frame[kFrameMax];
    xm_build(frame, 1, data, false);
    frame[3] += 1;
    frame[4] -= 1;
    EXPECT_EQ(xm_check(frame + 1, kBlock, false), kFrameOk);
    xm_build(frame, 1, data, true);
    frame[3] += 1;
    frame[4] -= 1;
    EXPECT_EQ(xm_check(frame + 1, kBlock, true), kFrameBadSum);
}

}  // namespace
