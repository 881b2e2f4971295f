// The meeting point of the terminal's two sides: the control side (start-up,
// the main loop, the status field, the error and alert windows) and the line
// side (port, receive, transmit, macros, logs, recall) call one another by
// design, through the records and the few routines declared here.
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
#pragma once

#include <cstdint>

#include "control/settings.h"
#include "platform/window/window.h"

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
