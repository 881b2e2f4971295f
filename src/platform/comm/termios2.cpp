// termios2 speeds (see termios2.h).
#include "platform/comm/termios2.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

static_assert(kSpeedOther == BOTHER);

int dev_set_bps(int fd, long bps) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    // The input speed follows the output speed (no CIBAUD bits).
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER;
    t.c_ispeed = t.c_ospeed = static_cast<speed_t>(bps);
    return ioctl(fd, TCSETS2, &t);
}

long dev_get_bps(int fd) {
    struct termios2 t;
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    return static_cast<long>(t.c_ospeed);
}
