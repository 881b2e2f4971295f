#include "features/features.h"

void message() {}
