// The error window and the system's sounds: the one way operator-visible
// errors, alerts and beeps are produced.
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

namespace {

// Turns error numbers and alert kinds into windows and tones. err_win opens a window, has err_fill
// sound the error tones and write the text, then holds it until esc_wait returns. alarm picks the
// sound by kind from cfg, and for the first alert also opens a window. Both windows hide the
// cursor before opening and show it again after closing.
struct ErrText {
    const char* row[3];
    int num_row;  // row of the inside where the number goes, -1 none
};

// Kinds 1 to 6; the number is written from column 8 of num_row. Row 1 of
// kind 3 depends on the number (err_macro_row).
constexpr ErrText kErrTexts[] = {
    {{"There has been a DOS error in    ", "opening the file.  Please check  ",
      "your disk/file status.           "},
     -1},
    {{"Your printer is reporting an     ", "error #        Please check the  ",
      "printer and try again.           "},
     1},
    {{"Error #    in the macro system.       ", nullptr, nullptr}, 0},
    {{"Error #                           ", "in opening / reseting or stopping ",
      "the communications port.          "},
     0},
    {{"Error #                           ", "in receiving data from the port   ",
      "Please attempt corrective actions "},
     0},
    {{"Error #                          ", "in transmiting data out the port ",
      "Please attempt corrective actions"},
     0},
};

// Just past "Error # ". In the macro text "in" starts at column 11, so three characters fit before
// the number overwrites it.
constexpr int kNumCol = 8;

// Null leaves row 1 blank, as err_fill skips null rows.
const char* err_macro_row(int number) {
    switch (number) {
        case -1:
            return "Macro text appears wrong.         ";
        case 0:
            return "Keyboard Abort Request            ";
        case 1:
            return "No response from Receiver         ";
        default:
            return nullptr;
    }
}

// kind must be 1 to 6, since it indexes the table as kind - 1; err_win checks this. The tones play
// to their end before the text appears, because snd_tone sleeps.
void err_fill(WINDOW* w, int kind, int number) {
    const ErrText& t = kErrTexts[kind - 1];
    alarm(kAlarmError);
    cl_wn(w);
    for (int r = 0; r < 3; ++r) {
        const char* text = (kind == kErrMacro && r == 1) ? err_macro_row(number) : t.row[r];
        if (text) v_plst(r, 0, text, w);
    }
    if (t.num_row < 0) return;
    mv_csr(t.num_row, kNumCol, w);
    v_printf(w, "%d", number);
}

// snd holds three pairs of frequency and duration in hundredths.
void play3(const int16_t* snd) {
    for (int i = 0; i < 3; ++i) snd_tone(snd[2 * i], snd[2 * i + 1]);
}

void alert1_ring() {
    play3(cfg.alert1_snd);
}

void alert1_window() {
    // A first frequency of 0 turns this alert off altogether, window included.
    if (cfg.alert1_snd[0] == 0) return;
    csr_hide();
    WINDOW w;
    defs_wn(&w, 8, 25, 3, 36, WN_DOUBLE);
    title_wn(&w, " ALERT Window ", 0);
    w.attr = 4;
    w.battr = 3;
    w.opts |= WN_MARGIN;
    set_wn(&w);
    v_plst(0, 0, " ALERT #1 DETECTED - press ESC", &w);
    esc_wait(alert1_ring);
    unset_wn(&w);
    // The cursor was hidden only for the window; the receive path needs it back.
    csr_show();
}

}  // namespace

int err_win(int kind, int number, int suppress) {
    if (suppress == 1) return 0;
    csr_hide();
    WINDOW w;
    defs_wn(&w, 2, 35, 5, 40, WN_DOUBLE);
    title_wn(&w, "ERROR WINDOW - press ESC to cont.", 0);
    w.opts |= WN_MARGIN | WN_NOCLR;
    set_wn(&w);
    // Any other kind still opens the window and waits, but without text or error tones.
    if (kind >= kErrFile && kind <= kErrTransmit) err_fill(&w, kind, number);
    esc_wait(nullptr);
    unset_wn(&w);
    csr_show();
    return 0;
}

void alarm(int kind) {
    switch (kind) {
        case kAlarmAlert1:
            alert1_window();
            return;
        case kAlarmAlert2:
            play3(cfg.alert2_snd);
            return;
        case kAlarmAlert3:
            play3(cfg.alert3_snd);
            return;
        case kAlarmError:
            play3(cfg.err_snd);
            return;
        default:
            // cfg.sound silences only this plain beep, not the alert and error tones above.
            if (cfg.sound) snd_tone(1400, 8);
            return;
    }
}
