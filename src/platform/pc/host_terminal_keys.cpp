// The key strings terminfo lists for this terminal, taught to the key parser
// on top of the forms it knows already.
#include <cstdio>
#include <cstring>

#include "platform/pc/host_terminal.h"

namespace {

struct CapKey {
    const char* cap;
    uint16_t word;
};

const CapKey kEditKeys[] = {
    {"kcuu1", 0x4800},
    {"kcud1", 0x5000},
    {"kcub1", 0x4B00},
    {"kcuf1", 0x4D00},
    {"khome", 0x4700},
    {"kend", 0x4F00},
    {"kpp", 0x4900},
    {"knp", 0x5100},
    {"kich1", 0x5200},
    {"kdch1", 0x5300},
    {"kcbt", kKeyBackTab},
    {"kb2", 0x4C00},
    {"kent", kKeyEnter},
    // xterm's extended names for Ctrl (5) and Alt (3) with the editing keys
    {"kUP5", 0x8D00},
    {"kDN5", 0x9100},
    {"kLFT5", 0x7300},
    {"kRIT5", 0x7400},
    {"kHOM5", 0x7700},
    {"kEND5", 0x7500},
    {"kPRV5", 0x8400},
    {"kNXT5", 0x7600},
    {"kIC5", 0x9200},
    {"kDC5", 0x9300},
    {"kUP3", 0x9800},
    {"kDN3", 0xA000},
    {"kLFT3", 0x9B00},
    {"kRIT3", 0x9D00},
    {"kHOM3", 0x9700},
    {"kEND3", 0x9F00},
    {"kPRV3", 0x9900},
    {"kNXT3", 0xA100},
    {"kIC3", 0xA200},
    {"kDC3", 0xA300},
};

// First BIOS words of F1-F10 plain, with Shift, Ctrl and Alt; F11 and F12.
constexpr uint16_t kFPlain = 0x3B00, kFShift = 0x5400, kFCtrl = 0x5E00, kFAlt = 0x6800;
constexpr uint16_t kF11[4] = {0x8500, 0x8700, 0x8900, 0x8B00};  // F12 is one scan code more

void learn_f(KeyParser& p, int n, uint16_t word) {
    char name[8];
    snprintf(name, sizeof name, "kf%d", n);
    const char* s = term_str(name);
    if (s) p.add(s, word);
}

// Twelve keys per level: kf1-12 plain, kf13-24 Shift, kf25-36 Ctrl,
// kf37-48 Ctrl-Shift (counted as Ctrl), kf49-60 Alt.
void learn_xterm_layout(KeyParser& p) {
    const uint16_t first[5] = {kFPlain, kFShift, kFCtrl, kFCtrl, kFAlt};
    const int f11[5] = {0, 1, 2, 2, 3};
    for (int level = 0; level < 5; ++level) {
        for (int i = 0; i < 10; ++i)
            learn_f(p, level * 12 + i + 1, static_cast<uint16_t>(first[level] + i * 0x100));
        learn_f(p, level * 12 + 11, kF11[f11[level]]);
        learn_f(p, level * 12 + 12, static_cast<uint16_t>(kF11[f11[level]] + 0x100));
    }
}

// The Linux console and rxvt: Shift-F1 to Shift-F10 are F11 to F20.
void learn_console_layout(KeyParser& p) {
    for (int i = 0; i < 10; ++i) {
        learn_f(p, i + 1, static_cast<uint16_t>(kFPlain + i * 0x100));
        learn_f(p, i + 11, static_cast<uint16_t>(kFShift + i * 0x100));
    }
}

}  // namespace

void host_keys_learn(KeyParser& p) {
    for (const CapKey& k : kEditKeys) {
        const char* s = term_str(k.cap);
        if (s) p.add(s, k.word);
    }
    const char* kf13 = term_str("kf13");
    if (kf13 && strchr(kf13, ';')) {
        learn_xterm_layout(p);
    } else if (kf13 && term_str("kf11")) {
        learn_console_layout(p);
    } else {
        for (int i = 0; i < 10; ++i) learn_f(p, i + 1, static_cast<uint16_t>(kFPlain + i * 0x100));
        learn_f(p, 11, kF11[0]);
        learn_f(p, 12, static_cast<uint16_t>(kF11[0] + 0x100));
    }
}
