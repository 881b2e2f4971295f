// Line speeds outside the B-constant table, set and read through the
// kernel's termios2 (BOTHER). Kept apart because the kernel's termios2
// header and <termios.h> cannot be included together.
#pragma once

// The kernel's BOTHER, the c_cflag speed code of a speed given in bits per
// second, which glibc's headers do not name.
constexpr unsigned kSpeedOther = 0010000;

// Sets fd's input and output speed to bps; 0, or -1 with errno set.
int dev_set_bps(int fd, long bps);
// fd's output speed in bits per second as the driver holds it, or -1.
long dev_get_bps(int fd);
