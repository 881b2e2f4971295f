// The BIOS keyboard buffer of key words and the BIOS keyboard functions (int 16h).
#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// Owned by the emulated PC: the host pushes, the layers above take.
struct KbdRing {
    uint16_t word[kKbdSize];
    uint32_t cp[kKbdSize];  // beside each kKeyCodePoint its code point, else 0
    uint32_t last_cp;       // beside the word taken last
    int head;
    int count;
    int breaks;      // Ctrl-Break words among them
    bool owed;       // a Ctrl-Break that came while the ring was full
    uint32_t taken;  // key words taken since the start, for the frame pacing
} g_kbd = {};

// Sleeps a tick at a time so that nothing but keys and signals can end the wait.
constexpr int kKeyWaitMs = 55;

void k_read(Regs& r, uint16_t&) {
    r.ax = kbd_wait_key();
}

void k_status(Regs& r, uint16_t& flags) {
    uint16_t w;
    if (!kbd_peek(&w)) {
        flags |= kFlagZero;
        return;
    }
    r.ax = w;
}

// No shift key is ever reported held.
void k_shifts(Regs& r, uint16_t&) {
    reg_setlo(r.ax, 0);
}

constexpr FnEntry kKeyboardFns[] = {
    {0x00, k_read},
    {0x01, k_status},
    {0x02, k_shifts},
};

bool push(uint16_t word, uint32_t cp) {
    if (g_kbd.count == kKbdSize) {
        // A Ctrl-Break must end the program even when nothing takes keys:
        // it counts as waiting at once and joins the ring when there is room.
        if (word != 0) return false;
        g_kbd.owed = true;
        return true;
    }
    int at = (g_kbd.head + g_kbd.count) % kKbdSize;
    g_kbd.word[at] = word;
    g_kbd.cp[at] = cp;
    ++g_kbd.count;
    if (word == 0) ++g_kbd.breaks;
    return true;
}

}  // namespace

bool kbd_push(uint16_t word) {
    return push(word, 0);
}

bool kbd_push_cp(uint32_t cp) {
    return push(kKeyCodePoint, cp);
}

uint32_t kbd_cp() {
    return g_kbd.last_cp;
}

bool kbd_break() {
    return g_kbd.breaks > 0 || g_kbd.owed;
}

bool kbd_peek(uint16_t* word) {
    pc_service();
    if (g_kbd.count == 0) return false;
    *word = g_kbd.word[g_kbd.head];
    return true;
}

bool kbd_pop(uint16_t* word) {
    if (g_kbd.count == 0) return false;
    *word = g_kbd.word[g_kbd.head];
    g_kbd.last_cp = g_kbd.cp[g_kbd.head];
    g_kbd.head = (g_kbd.head + 1) % kKbdSize;
    --g_kbd.count;
    ++g_kbd.taken;
    if (*word == 0) --g_kbd.breaks;
    // Before the host's waiting keys, which would take the room again.
    if (g_kbd.owed) {
        g_kbd.owed = false;
        kbd_push(0);
    }
    Host* h = pc_running() ? pc_host() : nullptr;
    if (h && h->input_held()) h->read_input();
    return true;
}

int kbd_count() {
    return g_kbd.count;
}

uint32_t kbd_taken() {
    return g_kbd.taken;
}

uint16_t kbd_at(int i) {
    return g_kbd.word[(g_kbd.head + i) % kKbdSize];
}

void kbd_clear() {
    g_kbd.head = 0;
    g_kbd.count = 0;
    g_kbd.breaks = 0;
    g_kbd.owed = false;
    g_kbd.last_cp = 0;
}

uint16_t kbd_wait_key() {
    uint16_t w;
    pc_service();
    while (!kbd_pop(&w)) wait_keys(kKeyWaitMs);
    return w;
}

void bios_keyboard(Regs& r, uint16_t& flags) {
    int_dispatch(kKeyboardFns, r, flags);
}
