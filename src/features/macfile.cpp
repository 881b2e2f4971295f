#include "features/features.h"

char fname_buf[kFnameCap + 1] = "";

void select_mac() {}

// Not built yet: reports the file as not opened, so nothing is sent or renamed.
int run_macfile(int) {
    return 1;
}
