// The disk log and the printer log of the traffic.
#include "control/settings.h"
#include "lineio/lineio.h"

DFile* log_fp = nullptr;

void disk_lg() {}

void prt_lg() {}

void prt_rxch(int) {}

void lg_putc(int c) {
    if (cfg.disk_log && log_fp) dos_fputc(c & 0xFF, log_fp);
}

void lg_puts(const char* s) {
    if (cfg.disk_log && log_fp) dos_fputs(s, log_fp);
}
