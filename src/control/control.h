// The terminal's control side, on top of the tools, line I/O and the shared
// records (term/term.h): start-up and shutdown, the screen layout, the
// polling main loop with its key map on three levels, the display timer's
// blanking, the split screen and the toggle menu.
//
// Index
//   (term/term.h)                       the shared records: windows, live state, status,
//                                       errors, alarms, key labels, modal key waits
//   term_reset                          the live state of every room back to start-up
//   CmdLine, cmdline_parse              the command line's options and argument
//   ini_places, ini_open, ini_set_sysconfdir   where the settings file is looked for,
//                                       opening it
//   start_up, shut_down                 the steps of main (start-up, end)
//   wiring_help                         the text of `talvorn --help`
//   make_windows, tx_define             screen layout, the transmit window at split_row
//   screen_up                           start-up's windows and recall buffer
//   dis_copy, do_exit                   about screen, exit question
//   process                             the main loop
//   proc_key, proc_rx, proc_idle        one pass of each of its branches
//   idle_check, blank_wait_ms           the idle pass's checks, its sleep's deadline
//   scr_sleep, scr_wake                 the display timer's blanking
//   rx_print                            a window's text to the printer
//   ss_toggle                           split or join the screen
//   toggles                             the toggle menu
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "term/term.h"

// ---------------------------------------------------------------- start-up and end

// What the command line asks for (cmdline_parse).
struct CmdLine {
    enum Action { kRun, kList, kHelp, kVersion, kRefused };
    Action action = kRun;
    const char* settings = nullptr;  // the settings file named; nullptr: looked for
    const char* device = nullptr;    // the device of the settings' port; nullptr: the wiring
    long speed = 0;                  // a forced line speed; 0: none
    bool quiet = false;              // no about screen at start-up (-q, TALVORN_QUIET)
    int display = 0;                 // display modes, kDispAnsi | kDispUtf8 or kDispHex
    bool log_time = false;           // --log-time: the disk log's lines time-stamped
    char error[400] = "";            // kRefused: the line for standard error
};
// Parses talvorn [OPTIONS] [SETTINGS-FILE | DEVICE] (getopt_long; "--" ends
// the options). The one argument is the device when it is a character
// device, a pty:, socket:// or rfc2217:// value or PATH@SPEED, else the
// settings file; two or more are ignored. TALVORN_QUIET set to anything but
// "" or "0" makes it quiet. --ansi, --utf8 and --hex add display modes to
// those TALVORN_DISPLAY names (words ansi, utf8 and hex, separated by
// commas; an unknown word is kRefused, and so is hex with another mode). An unknown option, a
// missing value, a speed outside 50..4000000 or a second device is kRefused with its line.
CmdLine cmdline_parse(int argc, char** argv);

// The places a settings file that is not named is looked for, in order:
// talvorn.ini in the current directory (any case), then talvorn/talvorn.ini
// under xdg_config_home (when it is an absolute path) or else under
// home/.config (when home is given), then under sysconfdir.
std::vector<std::string> ini_places(const char* xdg_config_home, const char* home,
                                    const char* sysconfdir);
// The sysconfdir of start-up's search: /etc, or dir (tests; nullptr: /etc).
void ini_set_sysconfdir(const char* dir);
// Opens the settings file for binary reading: name when one was named, else
// the first of places that exists (a later one is not tried when it cannot
// be read). Only a regular file is read: a device, a FIFO or a directory is
// refused at once like a missing file. Returns the open file with *used its
// name, or nullptr after writing the matching message to DOS standard output
// (*used: the file that failed, "" when none of the places exists).
DFile* ini_open(const char* name, const std::vector<std::string>& places, std::string* used);
// Steps 1 to 17 of start-up on a running PC: kits, about screen (not when
// args.quiet), settings (a missing, short or refused file ends the program
// with kExitRefused and its messages), the device and speed of args on the
// settings' port, printer, video mode, port, windows, recall buffer, logs,
// start-up macro. Returns 0 when the main loop may run, 1 when start-up
// failed and the program must end (the message or error window has been
// shown; for a port that would not open, one line naming the device and the
// reason waits to be written to standard error).
int start_up(const CmdLine& args);
// Shutdown after the main loop (ran = 1: exit macro, drain, close the port,
// remove the windows, close every file) and the common end: screen cleared,
// cursor home, every port closed, the PC stopped, the pending standard-error
// line written. Ends the process with status 0 when the main loop ran (the
// operator ended it), else kExitRefused.
[[noreturn]] void shut_down(int ran);
// The exit status of a start that was refused: no or a refused settings
// file, a port that would not open, a screen that could not be built.
constexpr int kExitRefused = 1;
// The usage and wiring text of `talvorn --help` (the TALVORN_* variables with
// their defaults). A static text.
const char* wiring_help();

// Puts the live state of every room back to its start-up values: the values
// term/term.h gives, cfg.mac_err 0, the lines being received, typed and
// recalled empty, no alert reply playing, no port error noted, the macro play
// buffer empty, no modal-wait hook; an open disk log is closed. The Settings
// and the windows are left as they are.
void term_reset();

// Defines the receive, transmit, function-key and recall windows from the
// Settings and shows the function-key window. Returns set_wn's result for the
// function-key window (1 shown, 0 failed).
int make_windows();
// Split rows that leave both windows an inside row.
constexpr int kSplitMin = 3;
constexpr int kSplitMax = 20;
// Defines the transmit window at rows split_row to 22 from the Settings,
// holding cfg.split_row to kSplitMin..kSplitMax first. Draws nothing.
void tx_define();
// Start-up's screen: make_windows, the recall buffer (cfg.recall_lines of
// 80) attached to the recall window, the receive and function-key windows
// shown with the level-1 labels. Returns 0, or 1 after the failure message
// has been shown and a key taken.
int screen_up();
// The about screen: shows it, waits up to 4 seconds for a key, discards the
// keys waiting, removes it. A Ctrl-Break stays in the keyboard buffer.
void dis_copy();
// The exit question "Wish to EXIT?  (Y,n)". Returns 1 for Enter, Y or y (or
// a Ctrl-Break, left in the buffer), 0 for N or n; other keys are ignored.
int do_exit();

// ---------------------------------------------------------------- main loop

// The main loop on the transmit and receive windows: keys first, then at
// most one received byte per pass, the display timer when idle, sleeping in
// pc_wait when nothing waits. Returns when the exit is confirmed or on
// Ctrl-Break (the Ctrl-Break key word is left in the buffer).
void process(WINDOW* tx, WINDOW* rx);
// One pass of the key branch: takes and dispatches the waiting key. Returns
// 1 when the loop must end (exit confirmed, Ctrl-Break waiting), else 0;
// 0 at once when no key waits.
int proc_key(WINDOW* tx, WINDOW* rx);
// One pass of the port branch: wakes a blanked screen and hands what the
// receive ring holds, a run of up to kRxRun bytes, to the receive path (and
// each byte to the printer log): rx_take. Returns the count of bytes handled,
// 1 after a read error, 0 when the receive buffer was empty.
int proc_rx(WINDOW* tx, WINDOW* rx);
// The idle pass, which does nothing while a key waits (the next pass takes
// it first) or a byte was received: idle_check, then a sleep that ends on a
// key, a received byte, a lost or returning device or a signal, or when the
// display timer's blanking minute begins (blank_wait_ms); it wakes for
// nothing else.
void proc_idle();
// The idle pass's checks: a vanished device is reported once (comm-port
// error window with the kit's code, honouring mac_err), and the screen is
// blanked when the display timer runs and its minute has come. Returns 1
// when it showed the error window.
int idle_check();
// Milliseconds until the display timer's blanking minute begins (a little
// after, so the clock then shows it); -1 when no blanking is due (timer off,
// screen already blank, a minute the clock never shows).
int blank_wait_ms();

// Removes the main windows, clears the screen, hides the cursor; scr_shown 0.
void scr_sleep();
// Shows the main windows again (empty), level-1 labels; level 1, scr_shown 1.
void scr_wake();
// Prints every inside row of w, as the screen shows it, on the DOS printer
// device, each followed by CR LF; w's cursor stays where it was. A printer
// that fails shows the printer error window (kind 2, -1).
void rx_print(WINDOW* w);

// ---------------------------------------------------------------- status, split, toggles

// Splits the screen at split_row or joins it, refilling the receive window
// from the recall buffer and rc_line; then up_status and the cursor back.
void ss_toggle();
// The "Toggle Paramaters" menu until Exit or ESC; changes cfg in memory only.
void toggles(WINDOW* tx, WINDOW* rx);
