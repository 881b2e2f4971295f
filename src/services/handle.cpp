// The handle pool. Released blocks are never given back to the system
// allocator: a stale handle always points at memory that is still ours, so a
// second release or a later use reads the dead tag instead of freed memory.
// A released block waits until many others were released after it before it
// is reused, which keeps a stale handle from aliasing a fresh one in ordinary use.
#include "services/handle.h"

#include <cstdlib>
#include <cstring>

#include "services/services.h"

namespace {

constexpr int kQuarantine = 64;
// Where a reusable block keeps the link to the next one (after the tag).
constexpr size_t kLinkAt = 16;

struct Pool {
    void* dead[kQuarantine];  // most recently released blocks, a ring, oldest at head
    int head;
    int count;
    void* reusable;  // blocks past the quarantine, linked through kLinkAt
};
Pool pool = {{}, 0, 0, nullptr};

uint16_t tag_of(const void* h) {
    uint16_t tag;
    std::memcpy(&tag, h, sizeof tag);
    return tag;
}

void* link_of(void* p) {
    void* next;
    std::memcpy(&next, static_cast<char*>(p) + kLinkAt, sizeof next);
    return next;
}

void retire_oldest() {
    void* p = pool.dead[pool.head];
    std::memcpy(static_cast<char*>(p) + kLinkAt, &pool.reusable, sizeof pool.reusable);
    pool.reusable = p;
    pool.head = (pool.head + 1) % kQuarantine;
    --pool.count;
}

void* take_reusable() {
    void* p = pool.reusable;
    pool.reusable = link_of(p);
    std::memset(p, 0, kHandleBlock);
    return p;
}

}  // namespace

void* hnd_new(uint16_t tag) {
    void* p = pool.reusable ? take_reusable() : std::calloc(1, kHandleBlock);
    if (!p) sys_fatal(-258);
    std::memcpy(p, &tag, sizeof tag);
    return p;
}

void hnd_check(const void* h, uint16_t tag) {
    if (!h || tag_of(h) != tag) sys_fatal(-257);
}

void hnd_release(void* h, uint16_t tag) {
    hnd_check(h, tag);
    std::memcpy(h, &kTagDead, sizeof kTagDead);
    if (pool.count == kQuarantine) retire_oldest();
    pool.dead[(pool.head + pool.count) % kQuarantine] = h;
    ++pool.count;
}
