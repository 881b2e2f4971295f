// Keyboard reading from the BIOS keyboard buffer.
#include "platform/window/wn_local.h"

namespace {

// One BIOS tick: the longest a waiting key goes unnoticed while we sleep.
constexpr int kTickMs = 55;
// Repeats that ki_cum adds to the first key, so its count can reach 101.
constexpr int kCumMax = 100;

// Only peeks: the word stays in the buffer until the caller pops it.
uint16_t wait_word() {
    uint16_t word = 0;
    while (!kbd_peek(&word)) pc_wait(kTickMs);
    return word;
}

}  // namespace

int16_t key_code(uint16_t word) {
    if (word == 0) return K_BREAK;
    uint8_t ch = static_cast<uint8_t>(word & 0xFF);
    uint8_t scan = static_cast<uint8_t>(word >> 8);
    // Scan code 4Bh with character 0 gives -75. E0h with scan code 0 is an ordinary character.
    if (ch == 0 || (ch == 0xE0 && scan != 0)) return static_cast<int16_t>(-scan);
    return ch;
}

int16_t ki() {
    uint16_t word = wait_word();
    kbd_pop(&word);
    return key_code(word);
}

int16_t ki_next() {
    uint16_t word = 0;
    if (!kbd_peek(&word)) return 0;
    return key_code(word);
}

// A Ctrl-Break behind other keys is reported first: it ends what waits.
int16_t ki_chk() {
    int16_t k = ki_next();
    return k != 0 && kbd_break() ? K_BREAK : k;
}

int16_t ki_cum(int* count) {
    uint16_t word = wait_word();
    kbd_pop(&word);
    int n = 1;
    uint16_t next = 0;
    while (n <= kCumMax && kbd_peek(&next) && next == word) {
        kbd_pop(&next);
        ++n;
    }
    if (count) *count = n;
    return key_code(word);
}

int16_t wn_key() {
    uint16_t word = wait_word();
    if (kbd_break()) return K_BREAK;
    kbd_pop(&word);
    return key_code(word);
}
