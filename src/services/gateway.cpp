// The two gateways through which every service reaches DOS and the BIOS.
#include "services/services.h"

uint16_t sys_flags = 0;
uint16_t sys_doserr = 0;

int sys_int(int no, Regs* r) {
    uint16_t flags = 0;
    pc_int(no, *r, flags);
    sys_flags = flags;
    return (sys_flags & kFlagCarry) ? -1 : 0;
}

int sys_dos(Regs* r) {
    if (sys_int(0x21, r) == 0) return 0;
    sys_doserr = r->ax;
    return -1;
}
