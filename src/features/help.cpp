#include "features/features.h"

void show_help() {}
