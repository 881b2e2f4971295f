// The operator's modal tools reached from the function keys: the macro menu,
// the message system, file transfer, the help viewer and the DOS shell. Each
// runs while the main loop waits; afterwards the caller puts the hardware
// cursor back into the active window.
//
// Index
//   fname_buf             the file name shared by the tools  macfile.cpp
//   select_mac            macro menu (level-1 F8)            macfile.cpp
//   run_macfile           plays a macro file                 macfile.cpp
//   mac_wait              a macro file's wait for a text     macfile.cpp
//   message               message system (level-1 F7)        message.cpp
//   prtmsg, msg_prep      printing a message or file, the message program   message.cpp
//   msg_list              the listings of ready and sent messages           message.cpp
//   tx_file, rx_file      file transmit and receive (level-2 F5, F6)   transfer.cpp
//   rx_disc               receive window to a file (level-2 F3)        transfer.cpp
//   file_prompt, xm_show  the file-name / size prompt, XMODEM status   transfer.cpp
//   xf_stall_secs         how long a transmit waits for room on the line    transfer.cpp
//   show_help             help viewer (level-1 F1)           help.cpp
//   dos_shell             command processor (level-2 F9)     shell.cpp
#pragma once

#include <cstdint>

constexpr int kFnameCap = 88;  // characters of fname_buf, plus the terminator

// The file name shared by the macro-file runner, the message system and file
// transfer (owned by the macro-file runner). It keeps the last name used, so
// the next prompt can offer it again.
extern char fname_buf[kFnameCap + 1];

// The macro menu over macmenu.tlm (51 lines of 24; missing, unreadable or
// longer: nothing is shown): item 1 asks for a file name, item k plays
// MACRO<k-1>.TLM; a typed character picks the first line it starts. The run
// goes with cfg.mac_err 1 (its error windows silent, except the wait's),
// which is 0 afterwards.
void select_mac();
// Plays a macro file line by line through the macro player, carrying out its
// command lines. mode 0: the file named in fname_buf, followed by a Ctrl-Z
// and a carriage return; 1: asks for the name; k >= 2: cfg.mac_dir +
// "MACRO<k-1>.TLM". Returns 0 played to its end or to "!END", 1 the file did
// not open (file error window, honouring cfg.mac_err), 3 a wait failed (the
// macro-system error window, always shown; the rest was not played), 4 the
// line did not take the whole file: a play the line refused a byte of (the
// transmit error window with the kit's code, honouring cfg.mac_err; for a
// lost device the comm-port error window instead), or one that ESC or a
// Ctrl-Break ended while the line held its bytes, or a Ctrl-Break waiting
// between two lines, also behind other keys (it stays in the keyboard buffer); the rest was not
// played. In mode 0 (a message) 0 also means that the line took every byte
// and the device stayed there: the run waits until the transmit buffer is
// empty (ESC, a Ctrl-Break and a stalled line give 4 as above), and a lost
// device reported meanwhile (port_gone) gives 4; a loss from before the run
// is reported as it starts. Lines are read 89 bytes at a time and cut at
// their first CR; a line holding "!WAIT", "!PRTON", "!PRTOFF", "!LOGON",
// "!LOGOFF" or "!END" anywhere is that command (in this order), any other
// is played with play_mac(1). mac_busy is 1 ("WAIT") while the file is open.
int16_t run_macfile(int16_t mode);
// The wait line in mac_buf: the time-out in seconds from its first figure,
// the expected text between its first two double quotes. The text counts
// from where mac_seen begins: what the player showed while the line before
// the wait was played, or what a wait just before it showed after its own
// match. Shows what arrives (displ_rx) until the text has come and nothing
// more waits, the time-out runs out, or ESC (or a Ctrl-Break, left in the
// buffer). Sleeps while nothing comes. What it shows after the match is left
// in mac_seen. Returns -1 no figure (nothing waited), 0 ESC, 1 timed out, 2
// the expected text arrived; then waits 10 ticks.
int16_t mac_wait();
// ---------------------------------------------------------------- messages

// The message system's menu until item 6, ESC or a send number below 1.
void message();
// The print menu: a ready or sent message, or any file, as text or binary,
// to the DOS printer device. A file that does not open shows the file error
// window (honouring mac_err); nothing is printed then.
void prtmsg();
// Starts the message program through the command processor with the access
// code of TALVORN_MSGCODE, the main windows put away; rebuilds the screen at
// level 1 afterwards (empty windows).
void msg_prep();
// Lists the names matching pattern ("*.RDY", "*.SNT") of the current
// directory in the listing window under title, 12 to a page.
void msg_list(const char* pattern, const char* title);

// ---------------------------------------------------------------- file transfer

// Sends a file to the line (ASCII, ASCII with end character, binary, XMODEM).
void tx_file();
// Receives a file from the line.
void rx_file();
// Writes the receive window's screen text (23 rows of 80) to a file asked
// for, or to "PRN:"; a file that cannot be written shows the file error
// window (honouring mac_err).
void rx_disc();
// Kind 1: asks for a file name into fname_buf, returns 0. Kind 2: asks for a
// size of up to 8 figures, returns it (0 when nothing is entered).
int32_t file_prompt(int kind);
// Shows an XMODEM status line in the transfer window: the part before the
// first '-' on row 2, the rest on row 3 (a line without '-' on both).
void xm_show(const char* text);
// Seconds a transmit waits for the line to take one more byte before it
// ends with the error display (owned by file transfer; 30, tests shorten it).
extern int xf_stall_secs;

// ---------------------------------------------------------------- help and shell

// Shows talvorn.hlp (80 lines of 80 at most) until ESC; a file that does not
// load shows the file error window (honouring mac_err).
void show_help();
// Runs the command processor with the main windows put away, then shows them
// again empty at level 1. Returns 0, or -1 when it did not start (the
// message has been shown and a key taken).
int dos_shell();
