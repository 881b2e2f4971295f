#include "features/features.h"

void tx_file() {}

void rx_file() {}

void rx_disc() {}
