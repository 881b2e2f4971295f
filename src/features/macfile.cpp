#include "features/features.h"

char fname_buf[kFnameCap + 1];

void select_mac() {}

int16_t run_macfile(int16_t) {
    return 1;
}

int16_t mac_wait() {
    return -1;
}
