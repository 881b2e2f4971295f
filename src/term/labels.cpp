// The function-key label rows and the level switch.
#include "term/settings.h"
#include "term/term.h"

namespace {

constexpr int kKeys = 10;
constexpr int kLabelW = 6;
constexpr int kStep = 7;

const char* const kHeads[kKeys] = {"  F1  ", "  F2  ", "  F3  ", "  F4  ", "  F5  ",
                                   "  F6  ", "  F7  ", "  F8  ", "  F9  ", " F10  "};

// Labels from the settings file may be shorter than six characters; padding
// them keeps a longer label of another level from showing through.
void put_label(WINDOW* fk, int key, const char* label) {
    char pad[kLabelW + 1] = "      ";
    for (int i = 0; i < kLabelW && label[i]; ++i) pad[i] = label[i];
    v_plst(1, key * kStep, pad, fk);
}

// Writes one label row in fk_label_attr and gives the window fk_attr back.
void put_row(WINDOW* fk, const char* const labels[kKeys]) {
    fk->attr = static_cast<uint8_t>(cfg.fk_label_attr);
    for (int k = 0; k < kKeys; ++k) put_label(fk, k, labels[k]);
    fk->attr = static_cast<uint8_t>(cfg.fk_attr);
}

}  // namespace

void keys_lev1(WINDOW* fk) {
    fk->attr = static_cast<uint8_t>(cfg.fk_label_attr);
    for (int k = 0; k < kKeys; ++k) v_plst(0, k * kStep, kHeads[k], fk);
    v_plst(0, 70, " Status ", fk);
    const char* const labels[kKeys] = {" Help ", cfg.f2_label, cfg.f3_label, "Stamp ", cfg.f5_label,
                                       "Sp/Scr", "MsgSys",     "Macros",     "ReCall", "Lev# 1"};
    put_row(fk, labels);
}

void keys_lev2(WINDOW* fk) {
    const char* const labels[kKeys] = {"DiskLg", "Prt Lg", "RxDisc", "RxSPrt", "TxFile",
                                       "RxFile", "ClrBuf", "Toggls", " DOS  ", "Lev# 2"};
    put_row(fk, labels);
}

void keys_lev3(WINDOW* fk) {
    const char* labels[kKeys];
    for (int k = 0; k < 9; ++k) labels[k] = cfg.lev3_label[k];
    labels[9] = "Lev# 3";
    put_row(fk, labels);
}

void next_level() {
    static void (*const writers[])(WINDOW*) = {keys_lev2, keys_lev3, keys_lev1};
    int i = (level >= 1 && level <= 3) ? level - 1 : 2;
    writers[i](&fk_wn);
    level = static_cast<int16_t>(i == 2 ? 1 : i + 2);
}
