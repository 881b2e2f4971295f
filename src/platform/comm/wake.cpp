// The kit's wake-up descriptor: readable when bytes arrived in an empty
// receive ring or a device came or went, so pc_wait sleeps until then.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "platform/comm/port.h"

namespace {

int wake_efd = -1;
// Set after each post, cleared by the drain: the drain costs a system call
// only when something was posted. The poster writes before it sets the flag,
// so a readable descriptor always has the flag set soon after.
std::atomic<bool> wake_posted{false};

}  // namespace

bool wake_init() {
    if (wake_efd < 0) wake_efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wake_efd >= 0;
}

void wake_post() {
    uint64_t one = 1;
    if (write(wake_efd, &one, sizeof one) < 0) {
        // The counter is saturated only if nobody drains it: already readable.
    }
    wake_posted.store(true);
}

void wake_take() {
    // Cleared before the read: a post between the two leaves the flag set,
    // and costs the next drain no more than a read that finds nothing.
    wake_posted.store(false);
    uint64_t v;
    if (read(wake_efd, &v, sizeof v) < 0) {
        // Already drained by pc_wait: nothing to do.
    }
}

void wake_drain() {
    if (wake_posted.load()) wake_take();
}

int wake_fd() {
    return wake_efd;
}
