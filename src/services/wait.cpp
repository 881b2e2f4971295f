// Sleeping waits: at most one tick at a time in poll(), through the emulated PC.
#include "services/wait.h"

#include <algorithm>

#include "services/services.h"

namespace {
constexpr int kTickMs = 55;
}

int wait_slice(int32_t left) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{left} * 10, 1, kTickMs));
}

void sys_nap(int ms, bool until_key) {
    int64_t end = pc_ms() + ms;
    if (pc_wait(ms) == 0) return;
    if (until_key && kb_probe()) return;
    int64_t rest = end - pc_ms();
    if (rest > 0) pc_sleep_ms(static_cast<int>(rest));
}
