// The terminal's shared records and the few routines on them that every room
// of the terminal calls: the Settings, the four main windows, the live state,
// the status field, the error and alert windows, the function-key labels and
// the key waits of the modal windows. Line I/O, the tools and control all
// stand on this room; nothing here includes or calls them.
//
// Index
//   cfg                                  the Settings record (settings.h)
//   kMainRows, kFkRow, kFkRows, tx_last  the screen geometry
//   rx_wn, tx_wn, fk_wn, rc_wn           the four main windows
//   level, split_on, scr_shown, mac_busy, line_macro, blank_min   the live state
//   act_wn, csr_back                     the active window, hardware cursor back to it
//   up_status                            the status field
//   err_win, kErr*                       error windows and their kinds
//   alarm, kAlarm*                       alert windows and sounds and their kinds
//   kSplit*                              the split-screen modes (also prt_ch's echo modes)
//   K_ALT_*, K_SF1, K_CF1, K_AF1         key codes of the terminal beyond the kit's
//   keys_lev1, keys_lev2, keys_lev3      the function-key label rows
//   next_level                           F10: the next key level
//   md_flush, md_key, esc_wait, md_idle  key waits of the modal windows
#pragma once

#include <cstdint>

#include "platform/window/window.h"
#include "term/settings.h"

// ---------------------------------------------------------------- screen geometry

// The receive window covers rows 0 to kMainRows - 1, the function keys the
// two rows under it. Split, the transmit window covers rows cfg.split_row to
// kMainRows - 1.
constexpr int kMainRows = 23;
constexpr int kFkRow = kMainRows;
constexpr int kFkRows = 2;
// The last inside row of the transmit window (it has a border).
inline int tx_last() {
    return kMainRows - 3 - cfg.split_row;
}

// ---------------------------------------------------------------- windows

// The four main windows, defined by make_windows and living for the whole
// run (owned by start-up and control): receive rows 0-22; transmit rows
// split_row-22, shown only while split; function keys rows 23-24; recall
// rows 0-24, shown only while the recall buffer is viewed.
extern WINDOW rx_wn;
extern WINDOW tx_wn;
extern WINDOW fk_wn;
extern WINDOW rc_wn;

// ---------------------------------------------------------------- live state

// Owned by start-up and control, read everywhere; term_reset (control.h) sets
// the values shown here.
extern int16_t level;      // function-key level 1..3; 1
extern int16_t split_on;   // 1 while the screen is split; 0
extern int16_t scr_shown;  // 0 while the display timer has blanked the screen; 1
extern int16_t mac_busy;   // 1 while a macro or macro file plays ("WAIT"); 0
                           // (mac_err, the error-window suppressor, is cfg.mac_err)

constexpr int kLineMacMax = 70;  // characters Alt-R takes
constexpr int kLineMacCap = 80;  // store, plus the terminator
// The one-line macro typed after Alt-R, played by Alt-P (lookup code 99); "".
extern char line_macro[kLineMacCap + 1];

// The minute of the hour (0..59, or 60 = never) at which the display timer
// blanks the screen; kept by process; 0.
extern int16_t blank_min;

// The active window: the transmit window while split, else the receive window.
WINDOW* act_wn();
// Puts the hardware cursor at the active window's cursor.
void csr_back();

// Rewrites the status field (row 1, columns 70-77 of fk): "WAIT" with the
// short beep while mac_busy, else the log field; then the split mode.
void up_status(WINDOW* fk);

// ---------------------------------------------------------------- errors and alerts

// Error kinds of err_win.
constexpr int kErrFile = 1;
constexpr int kErrPrinter = 2;
constexpr int kErrMacro = 3;
constexpr int kErrPort = 4;
constexpr int kErrReceive = 5;
constexpr int kErrTransmit = 6;

// Shows error window kind (1..6) with number, sounds the error tones and
// waits for ESC; suppress 1 shows nothing. Keys other than ESC are lost; a
// Ctrl-Break ends the wait and stays in the buffer. Returns 0.
int err_win(int kind, int number, int suppress);

// Kinds of alarm.
constexpr int kAlarmBeep = 0;    // the short beep (any kind not below)
constexpr int kAlarmAlert1 = 1;  // the alert-1 window, ringing until ESC
constexpr int kAlarmAlert2 = 2;  // the alert-2 tones
constexpr int kAlarmAlert3 = 3;  // the alert-3 tones
constexpr int kAlarmError = 4;   // the error tones
// Sounds of the system by kind (the short beep only while cfg.sound is on).
void alarm(int kind);

// ---------------------------------------------------------------- modes and keys

// cfg.split_mode; the echo passes it to prt_ch as its mode.
constexpr int kSplitChar = 1;  // each character sent at once
constexpr int kSplitLine = 2;  // collected, sent whole at Enter
constexpr int kSplitBuf = 3;   // the transmit window an editor, Alt-S sends

// Alt plus a letter: minus the letter key's scan code.
constexpr int16_t K_ALT_R = -19, K_ALT_P = -25, K_ALT_S = -31, K_ALT_X = -45;
constexpr int16_t K_ALT_C = -46, K_ALT_B = -48;
// The first of ten: Shift-, Ctrl- and Alt-F1; F2..F10 count downwards from it.
constexpr int16_t K_SF1 = -84, K_CF1 = -94, K_AF1 = -104;
constexpr int kFkeys = 10;

// ---------------------------------------------------------------- key labels

// Label rows of level 1 (rows 0 and 1), 2 and 3 (row 1) of the function-key
// window, in fk_label_attr; the window's attribute is fk_attr afterwards.
void keys_lev1(WINDOW* fk);
void keys_lev2(WINDOW* fk);
void keys_lev3(WINDOW* fk);
// level 1 -> 2 -> 3 -> 1, with that level's labels written.
void next_level();

// ---------------------------------------------------------------- modal key waits

// A Ctrl-Break (a signal or the Break key) ends every modal wait and stays in
// the keyboard buffer, so that the main loop then ends in good order.

// When set, every pass of a modal wait that finds no key calls it instead of
// sleeping; a test looks at the screen there and presses keys (nullptr).
extern void (*md_idle)();
// Discards the waiting keys up to a Ctrl-Break, which stays.
void md_flush();
// Sleeps until a key waits and returns its code, taking the key unless it is
// Ctrl-Break (K_BREAK, left in the buffer).
int md_key();
// Discards the waiting keys, then waits, sleeping, until ESC is pressed
// (other keys are thrown away) or a Ctrl-Break waits (left in the buffer).
// Each pass with no key calls tick (when not nullptr) instead of sleeping,
// or before sleeping when the tick took no time (tones of no length).
void esc_wait(void (*tick)());
