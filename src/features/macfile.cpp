#include "features/features.h"

void select_mac() {}
