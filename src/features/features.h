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
// Not yet built: each returns at once and changes nothing.
#pragma once

#include <cstdint>

constexpr int kFnameCap = 88;  // characters of fname_buf, plus the terminator

// The file name shared by the macro-file runner, the message system and file
// transfer (owned by the macro-file runner). It keeps the last name used, so
// the next prompt can offer it again.
extern char fname_buf[kFnameCap + 1];

// Shows the macro menu and runs the chosen macro file. Returns nothing.
void select_mac();
// Plays a macro file line by line through the macro player, carrying out its
// command lines. mode 0: the file named in fname_buf, followed by a Ctrl-Z
// and a carriage return; 1: asks for the name; k >= 2: cfg.mac_dir +
// "MACRO<k-1>.TLM". Returns 0 played to its end or to "!END", 1 the file did
// not open (file error window, honouring cfg.mac_err), 3 a wait failed (the
// macro-system error window, always shown; the rest was not played).
int16_t run_macfile(int16_t mode);
// The wait line in mac_buf: -1 no time-out figure, 0 ESC, 1 timed out,
// 2 the expected text arrived.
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
