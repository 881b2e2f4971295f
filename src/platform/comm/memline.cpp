// A line in memory (mem:NAME): the far side that tests and fuzz targets
// play in place of a device and the I/O thread, so that the program's line
// runs in-process through the same rings and routines.
#include <cstring>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"

namespace {

Port* mem_port(int port, const void* buf, int n, int* rc) {
    Port* p = port_of(port, true, rc);
    if (!p) return nullptr;
    if (!buf || n < 0 || !p->mem) {
        *rc = kComBadArg;
        return nullptr;
    }
    return p;
}

}  // namespace

int com_mem_arrive(int port, const void* buf, int n) {
    int rc;
    Port* p = mem_port(port, buf, n, &rc);
    if (!p) return rc;
    uint32_t take;
    {
        // What the thread would read: nothing while stalled or not armed.
        std::lock_guard<std::mutex> lk(p->mu);
        take = p->rx_on && !p->rx_stalled ? rx_room(*p) : 0;
    }
    if (take > static_cast<uint32_t>(n)) take = static_cast<uint32_t>(n);
    if (take > 0) io_take_in(*p, static_cast<const uint8_t*>(buf), take);
    return static_cast<int>(take);
}

int com_mem_sent(int port, void* buf, int n) {
    int rc;
    Port* p = mem_port(port, buf, n, &rc);
    if (!p) return rc;
    auto* out = static_cast<uint8_t*>(buf);
    std::lock_guard<std::mutex> lk(p->mu);
    int got = 0;
    if (p->ctl_out >= 0 && n > 0) {
        out[got++] = static_cast<uint8_t>(p->ctl_out);
        p->ctl_out = -1;
    }
    if (p->tx_on && !p->held && !p->brk)
        got += static_cast<int>(ring_read(p->tx, out + got, static_cast<uint32_t>(n - got)));
    return got;
}
