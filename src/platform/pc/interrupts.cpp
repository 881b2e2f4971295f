// The software-interrupt entry and the far pointers handed through it.
#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

struct IntEntry {
    int no;
    IntFn fn;
};

constexpr IntEntry kInterrupts[] = {
    {0x10, bios_video}, {0x16, bios_keyboard}, {0x17, bios_printer},
    {0x1A, bios_clock}, {0x21, dos_call},
};

// Segments 1..kSegSlots name the slots; 0 is the null segment.
constexpr int kSegSlots = 64;

// Owned by the interrupt entry: the host addresses behind the segments.
struct SegTable {
    const void* addr[kSegSlots];
    int next;
} g_seg = {{}, 0};

}  // namespace

void pc_int(int no, Regs& r, uint16_t& flags) {
    flags = 0;
    for (const IntEntry& e : kInterrupts) {
        if (e.no == no) {
            e.fn(r, flags);
            return;
        }
    }
    int_fail(r, flags, 1);
}

// A pointer already in the table keeps its segment, so a long-lived buffer
// handed over again and again does not push others out.
uint16_t pc_seg(const void* p) {
    if (!p) return 0;
    for (int i = 0; i < kSegSlots; ++i) {
        if (g_seg.addr[i] == p) return static_cast<uint16_t>(i + 1);
    }
    int slot = g_seg.next;
    g_seg.next = (g_seg.next + 1) % kSegSlots;
    g_seg.addr[slot] = p;
    return static_cast<uint16_t>(slot + 1);
}

void* pc_ptr(uint16_t seg, uint16_t off) {
    if (seg == 0 || seg > kSegSlots || !g_seg.addr[seg - 1]) return nullptr;
    return const_cast<char*>(static_cast<const char*>(g_seg.addr[seg - 1])) + off;
}
