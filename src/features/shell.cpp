#include "features/features.h"

int dos_shell() {
    return 0;
}
