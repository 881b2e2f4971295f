// The status field at the right end of the function-key window.
#include "term/settings.h"
#include "term/term.h"

namespace {

constexpr int kRow = 1;
constexpr int kLogCol = 70;
constexpr int kLetterCol = 73;
constexpr int kSplitCol = 76;

// Column 73 carries the letter in place of the blank of "Log ", so the field
// reads LogF, LogP or LogB.
void log_field(WINDOW* fk) {
    v_plst(kRow, kLogCol, "    ", fk);
    if (cfg.disk_log == 1 || cfg.prt_log == 1) v_plst(kRow, kLogCol, "Log ", fk);
    if (cfg.disk_log) v_plst(kRow, kLetterCol, "F", fk);
    if (cfg.prt_log) v_plst(kRow, kLetterCol, "P", fk);
    if (cfg.disk_log && cfg.prt_log) v_plst(kRow, kLetterCol, "B", fk);
}

const char* split_field() {
    static const char* const modes[] = {"Ch", "Ln", "Bf"};
    if (!split_on) return "  ";
    if (cfg.split_mode < kSplitChar || cfg.split_mode > kSplitBuf) return nullptr;
    return modes[cfg.split_mode - kSplitChar];
}

}  // namespace

void up_status(WINDOW* fk) {
    if (mac_busy == 1) {
        v_plst(kRow, kLogCol, "WAIT", fk);
        alarm(kAlarmBeep);
    } else if (mac_busy == 0) {
        log_field(fk);
    }
    if (const char* s = split_field()) v_plst(kRow, kSplitCol, s, fk);
}
