// Fixed byte rings: the receive and transmit buffers of a port.
#include <new>

#include "platform/comm/port.h"

bool ring_alloc(Ring& r, uint32_t size) {
    r.buf = new (std::nothrow) uint8_t[size];
    r.size = r.buf ? size : 0;
    r.head = 0;
    r.count = 0;
    return r.buf != nullptr;
}

void ring_free(Ring& r) {
    delete[] r.buf;
    r = Ring{};
}

bool ring_put(Ring& r, uint8_t b) {
    if (r.count >= r.size) return false;
    r.buf[(r.head + r.count) % r.size] = b;
    ++r.count;
    return true;
}

bool ring_take(Ring& r, uint8_t* b) {
    if (r.count == 0) return false;
    *b = r.buf[r.head];
    r.head = (r.head + 1) % r.size;
    --r.count;
    return true;
}

uint32_t ring_span(const Ring& r) {
    uint32_t to_end = r.size - r.head;
    return r.count < to_end ? r.count : to_end;
}

void ring_drop(Ring& r, uint32_t n) {
    if (n > r.count) n = r.count;
    r.head = (r.head + n) % r.size;
    r.count -= n;
    if (r.count == 0) r.head = 0;
}
