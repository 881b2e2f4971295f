// Fixed byte rings: the receive and transmit buffers of a port.
#include <cstring>
#include <new>

#include "platform/comm/port.h"

// When the allocation fails, size is 0 too, so ring_put and ring_write take nothing.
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

// The rings are touched once per byte on the receive path: wrap by a
// comparison, not a division.
bool ring_put(Ring& r, uint8_t b) {
    if (r.count >= r.size) return false;
    // head and count are both below size here, so one subtraction is enough to wrap the sum.
    uint32_t at = r.head + r.count;
    if (at >= r.size) at -= r.size;
    r.buf[at] = b;
    ++r.count;
    return true;
}

// Takes what fits and returns that count, in at most two copies: with size 8, head 5 and count 1,
// four bytes go to 6, 7, 0 and 1.
uint32_t ring_write(Ring& r, const uint8_t* src, uint32_t n) {
    if (n > r.size - r.count) n = r.size - r.count;
    uint32_t at = r.head + r.count;
    if (at >= r.size) at -= r.size;
    uint32_t first = n < r.size - at ? n : r.size - at;
    std::memcpy(r.buf + at, src, first);
    std::memcpy(r.buf, src + first, n - first);
    r.count += n;
    return n;
}

// Puts b ahead of the oldest byte, so the next ring_take returns it.
bool ring_unput(Ring& r, uint8_t b) {
    if (r.count >= r.size) return false;
    r.head = r.head == 0 ? r.size - 1 : r.head - 1;
    r.buf[r.head] = b;
    ++r.count;
    return true;
}

bool ring_take(Ring& r, uint8_t* b) {
    if (r.count == 0) return false;
    *b = r.buf[r.head];
    if (++r.head == r.size) r.head = 0;
    --r.count;
    return true;
}

uint32_t ring_read(Ring& r, uint8_t* dst, uint32_t n) {
    if (n > r.count) n = r.count;
    uint32_t first = n < r.size - r.head ? n : r.size - r.head;
    std::memcpy(dst, r.buf + r.head, first);
    std::memcpy(dst + first, r.buf, n - first);
    r.head += n;
    if (r.head >= r.size) r.head -= r.size;
    r.count -= n;
    return n;
}

// The bytes readable from buf + head without wrapping: size 8, head 6 and count 5 give 2, and the
// other 3 follow after ring_drop(r, 2).
uint32_t ring_span(const Ring& r) {
    uint32_t to_end = r.size - r.head;
    return r.count < to_end ? r.count : to_end;
}

void ring_drop(Ring& r, uint32_t n) {
    if (n > r.count) n = r.count;
    r.head = (r.head + n) % r.size;
    r.count -= n;
    // An emptied ring starts over at 0, so the next write does not have to wrap.
    if (r.count == 0) r.head = 0;
}
