// Waiting BIOS clock ticks by sleeping.
#include "platform/comm/comm.h"
#include "platform/comm/port.h"
#include "platform/pc/pc.h"

namespace {

// A tick is 1/18.2065 s. A sleep a little shorter passes at most one change,
// so none beyond the count asked for.
constexpr int kTickMs = 54;
constexpr int kSliceMs = 10;

}  // namespace

int com_delay(int ticks) {
    if (ticks <= 0) return 0;
    uint32_t last = pc_ticks();
    int seen = 0;
    while (seen < ticks) {
        int left = ticks - seen;
        // A tick at a time, then short slices to catch the last change
        // within a few milliseconds.
        int ms = left >= 2 ? kTickMs : kSliceMs;
        // The wake-up descriptor says bytes arrived; they wait in the ring
        // and must not cut the sleep short again and again.
        wake_drain();
        pc_wait(ms);
        uint32_t now = pc_ticks();
        if (now != last) {
            // Past midnight the count restarts: one change.
            seen += now > last ? static_cast<int>(now - last) : 1;
            last = now;
        }
    }
    return 0;
}
