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
//   tx_file, rx_file      file transmit and receive (level-2 F5, F6)   transfer.cpp
//   rx_disc               receive window to a file (level-2 F3)        transfer.cpp
//   show_help             help viewer (level-1 F1)           help.cpp
//   dos_shell             command processor (level-2 F9)     shell.cpp
//
// Not yet built: message, tx_file, rx_file, rx_disc, show_help and dos_shell
// return at once and change nothing.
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
// macro-system error window, always shown; the rest was not played). Lines
// are read 89 bytes at a time and cut at their first CR; a line holding
// "!WAIT", "!PRTON", "!PRTOFF", "!LOGON", "!LOGOFF" or "!END" anywhere is
// that command (in this order), any other is played with play_mac(1).
// mac_busy is 1 ("WAIT") while the file is open. A Ctrl-Break waiting ends
// the run between two lines and stays in the keyboard buffer.
int16_t run_macfile(int16_t mode);
// The wait line in mac_buf: the time-out in seconds from its first figure,
// the expected text between its first two double quotes. Shows what arrives
// (displ_rx) until the text has come and nothing more waits, the time-out
// runs out, or ESC (or a Ctrl-Break, left in the buffer). Sleeps while
// nothing comes. Returns -1 no figure (nothing waited), 0 ESC, 1 timed out,
// 2 the expected text arrived; then waits 10 ticks.
int16_t mac_wait();
// Runs the message system's menu until the operator leaves it.
void message();
// Sends a file to the line (ASCII, ASCII with end character, binary, XMODEM).
void tx_file();
// Receives a file from the line.
void rx_file();
// Writes the receive window's screen text to a file.
void rx_disc();
// Shows the help file.
void show_help();
// Runs the command processor with the main windows put away; returns its
// status, of no use to the caller.
int dos_shell();
