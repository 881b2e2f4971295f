// Key waits of the modal windows. They sleep in pc_wait instead of spinning,
// and a Ctrl-Break ends them without being taken, so a signal that arrives
// while a window waits still ends the main loop afterwards.
#include "term/term.h"

namespace {

// At most one tick: pc_wait returns early on a key or a signal.
constexpr int kNapMs = 55;
// A tick shorter than this did not sleep (tones of no length), so the wait
// naps after it instead.
constexpr int64_t kTickSleptMs = 5;

// One pass of a wait that found no key; ticked: the caller's tick ran and
// took its time, so no nap is needed.
void md_pass(bool ticked) {
    if (md_idle)
        md_idle();
    else if (!ticked)
        pc_wait(kNapMs);
}

}  // namespace

void (*md_idle)() = nullptr;

void md_flush() {
    int16_t k;
    while ((k = ki_chk()) != 0 && k != K_BREAK) ki();
}

int md_key() {
    int16_t k;
    while ((k = ki_chk()) == 0) md_pass(false);
    return k == K_BREAK ? K_BREAK : ki();
}

void esc_wait(void (*tick)()) {
    md_flush();
    for (;;) {
        int16_t k = ki_chk();
        if (k == K_BREAK) return;
        if (k != 0) {
            if (ki() == K_ESC) return;
            continue;
        }
        int64_t t0 = pc_ms();
        if (tick) tick();
        md_pass(tick != nullptr && pc_ms() - t0 >= kTickSleptMs);
    }
}
