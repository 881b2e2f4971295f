// The live state of every room back to its start-up values: the shared
// records' and line I/O's own. It reaches into line I/O, so it is control's.
#include <cstring>

#include "control/control.h"
#include "lineio/lineio.h"

void term_reset() {
    level = 1;
    split_on = 0;
    scr_shown = 1;
    mac_busy = 0;
    std::memset(line_macro, 0, sizeof line_macro);
    blank_min = 0;
    cfg.mac_err = 0;
    line_reset();
    rx_replying = 0;
    port_err = 0;
    std::memset(mac_buf, 0, sizeof mac_buf);
    md_idle = nullptr;
    if (log_fp) dos_fclose(log_fp);
    log_fp = nullptr;
}
