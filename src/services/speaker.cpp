// The speaker: timer channel 2 as a square wave, gated through port 61h.
#include "services/services.h"

namespace {
// Not the timer's input clock of 1193180 Hz: the tones were tuned with this one.
constexpr uint32_t kToneClock = 1331000;
constexpr int kLowestTone = 21;
}  // namespace

void snd_tone(int f, int32_t d) {
    uint16_t divisor =
        f >= kLowestTone ? static_cast<uint16_t>(kToneClock / static_cast<uint32_t>(f)) : 0xFFFF;
    pc_outp(0x43, 0xB6);
    pc_outp(0x42, reg_lo(divisor));
    pc_outp(0x42, reg_hi(divisor));
    uint8_t gate = pc_inp(0x61);
    pc_outp(0x61, static_cast<uint8_t>(gate | 0x03));
    sys_delay(d);
    pc_outp(0x61, gate);
}
