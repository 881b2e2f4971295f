// Keyboard macros: the play buffer, the lookup of a macro by its code, the
// player, and the time/date stamp.
#include "control/control.h"
#include "control/settings.h"
#include "lineio/lineio.h"
#include "services/services.h"

char mac_buf[kMacBufCap + 1];

namespace {

const char* start_txt(int) {
    return cfg.start_mac;
}
const char* exit_txt(int) {
    return cfg.exit_mac;
}
const char* lev3_txt(int i) {
    return cfg.lev3_mac[i];
}
const char* reply_txt(int) {
    return cfg.alert2_reply;
}
const char* spare1_txt(int) {
    return cfg.spare_mac1;
}
const char* spare2_txt(int) {
    return cfg.spare_mac2;
}
const char* line_txt(int) {
    return line_macro;
}
const char* shift_txt(int i) {
    return cfg.shift_mac[i];
}
const char* ctrl_txt(int i) {
    return cfg.ctrl_mac[i];
}
const char* alt_txt(int i) {
    return cfg.alt_mac[i];
}

// A run of codes and the slots they name: code first + step * i is slot i.
// The key-code runs count downwards, as the scan codes of F1..F10 rise.
struct Slots {
    int first;
    int count;
    int step;
    const char* (*text)(int i);
};

constexpr Slots kSlots[] = {
    {kMacStart, 1, 1, start_txt}, {kMacExit, 1, 1, exit_txt},     {kMacLev3, 9, 1, lev3_txt},
    {kMacReply, 1, 1, reply_txt}, {kMacSpare1, 1, 1, spare1_txt}, {kMacSpare2, 1, 1, spare2_txt},
    {kMacLine, 1, 1, line_txt},   {K_SF1, kFkeys, -1, shift_txt}, {K_CF1, kFkeys, -1, ctrl_txt},
    {K_AF1, kFkeys, -1, alt_txt},
};

const char* slot_text(int code) {
    for (const Slots& s : kSlots) {
        int i = (code - s.first) * s.step;
        if (i >= 0 && i < s.count) return s.text(i);
    }
    return nullptr;
}

}  // namespace

int find_mac(int code) {
    str_fill(mac_buf, kMacBufCap, 0);
    const char* text = slot_text(code);
    if (text) str_cat(mac_buf, sizeof mac_buf, text);
    return 0;
}

void play_mac(int) {}

void td_stamp(WINDOW*) {}
