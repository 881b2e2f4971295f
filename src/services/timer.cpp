// Count-down timers on the DOS clock, and the delay built on them.
#include <algorithm>

#include "services/handle.h"
#include "services/services.h"
#include "services/wait.h"

struct Timer {
    // Must stay first: hnd_new writes the tag at the start of the block and hnd_check reads it
    // there.
    uint16_t tag;
    time_v deadline;
    int16_t hund;  // hundredths past the deadline's second, 0-99
};
static_assert(sizeof(Timer) <= kHandleBlock);

Timer* tmr_start(int32_t n) {
    time_v now = clk_now();
    // Needs the clk_hund that clk_now has just set. With clk_hund 70 and n 250, h is 320: three
    // seconds on, hund 20.
    int64_t h = int64_t{clk_hund} + n;
    auto* t = static_cast<Timer*>(hnd_new(kTagTimer));
    t->deadline = static_cast<time_v>(static_cast<uint32_t>(now + h / 100));
    t->hund = static_cast<int16_t>(h % 100);
    return t;
}

int32_t tmr_left(Timer* t) {
    hnd_check(t, kTagTimer);
    time_v now = clk_now();
    int64_t left = (int64_t{t->deadline} - now) * 100 + t->hund - clk_hund;
    return static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

void tmr_free(Timer* t) {
    hnd_release(t, kTagTimer);
}

void sys_delay(int32_t hundredths) {
    if (hundredths <= 0) return;
    Timer* t = tmr_start(hundredths);
    // The time left is read from the clock after each nap, so naps that run long or short do not
    // add up.
    for (int32_t left = tmr_left(t); left > 0; left = tmr_left(t)) sys_nap(wait_slice(left), false);
    tmr_free(t);
}
