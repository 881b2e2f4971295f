// Brings the headless PC up once per test binary, whichever test needs it first.
#pragma once

#include "platform/pc/pc.h"

inline void test_pc_up() {
    static bool up = false;
    if (up) return;
    up = true;
    pc_start(host_headless_create());
}
