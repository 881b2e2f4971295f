// The operator's modal tools reached from the function keys: the macro menu,
// the message system, file transfer, the help viewer and the DOS shell. Each
// runs while the main loop waits; afterwards the caller puts the hardware
// cursor back into the active window.
//
// Index
//   select_mac            macro menu (level-1 F8)            macfile.cpp
//   message               message system (level-1 F7)        message.cpp
//   tx_file, rx_file      file transmit and receive (level-2 F5, F6)   transfer.cpp
//   rx_disc               receive window to a file (level-2 F3)        transfer.cpp
//   show_help             help viewer (level-1 F1)           help.cpp
//   dos_shell             command processor (level-2 F9)     shell.cpp
//
// Not yet built: each returns at once and changes nothing.
#pragma once

// Shows the macro menu and runs the chosen macro file. Returns nothing.
void select_mac();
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
