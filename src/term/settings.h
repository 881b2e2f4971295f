// The Settings record: every value of talvorn.ini, read once at start-up.
//
// Index
//   Settings, cfg     the one global record of the configuration
//   kIniLines         the settings file's line count
//   read_ini          reads the 65 lines of an opened settings file into cfg
//   ini_fault         the first failing check of cfg, as its message (no exit)
//   ini_convert       the checked values into the forms the program keeps
//   check_ini         validates cfg; on a fault writes the message and ends
#pragma once

#include <cstdint>

struct DFile;

// Text capacities are the bytes one line read can hold (its size less one);
// each array has room for the terminator as well.
constexpr int kIniText = 59;  // lines read 60 bytes at a time
constexpr int kIniMac = 74;   // lines read 75 bytes at a time
constexpr int kIniKey = 79;   // lines read 80 bytes at a time
constexpr int kIniLabel = 6;  // function-key labels
constexpr int kIniSnd = 6;    // frequency, duration three times
constexpr int kIniPrt = 6;    // printer byte codes; 999 = no byte

// Numbers are signed 16-bit; texts end in a terminator. Field order is the
// file's line order.
struct Settings {
    // line 1: serial line and transfer
    int16_t port;  // 1 or 2 in the file; 0-based after ini_convert
    int16_t baud;
    int16_t data_bits;
    int16_t parity;  // 0 none, 1 odd, 2 even
    int16_t stop_bits;
    int16_t rx_bufsz;
    int16_t tx_bufsz;
    int16_t pace_cnt;  // bytes of a file transmit between pauses
    int16_t pace_secs;
    int16_t eof_char;
    int16_t stamp_pause;
    int16_t no_echo;
    int16_t xflow;

    // line 2: switches and sizes
    int16_t split_row;
    int16_t split_mode;  // 1 character, 2 line, 3 buffer
    int16_t sound;
    int16_t rx_hilite;
    int16_t log_mode;  // 0 append, 1 new file
    int16_t disk_log;  // also the live "disk log running" flag
    int16_t prt_log;   // also the live "printer log running" flag
    int16_t wrap_col;
    int16_t mac_err;
    int16_t lf_after_cr;
    int16_t timer_min;   // held within 2..99 by read_ini
    int16_t video_mode;  // replaced by the BIOS mode at start-up
    int16_t stamp_mode;  // 1 single line, 2 double line
    int16_t alert1_on;
    int16_t alert2_on;
    int16_t alert3_on;
    int16_t recall_lines;
    int16_t timer_on;
    int16_t split_start;

    // lines 3 to 17: texts
    char stamp_text[kIniText + 1];
    char stamp_fmt[kIniText + 1];
    int16_t f2_code;
    char f2_label[kIniLabel + 1];
    int16_t f3_code;
    char f3_label[kIniLabel + 1];
    int16_t f5_code;
    char f5_label[kIniLabel + 1];
    char mac_dir[kIniText + 1];  // path prefixes, joined without a separator
    char msg_dir[kIniText + 1];
    char log_dir[kIniText + 1];
    int16_t prt_num;  // 0..3 in the file, held less one
    int16_t prt_on[kIniPrt];
    int16_t prt_off[kIniPrt];
    char alert1_text[kIniText + 1];
    char alert2_text[kIniText + 1];
    char alert2_reply[kIniMac + 1];
    char alert3_text[kIniText + 1];
    char start_mac[kIniMac + 1];
    char exit_mac[kIniMac + 1];
    char spare_mac1[kIniMac + 1];
    char spare_mac2[kIniMac + 1];

    // lines 18 to 56: keyboard macros, entry 0 = F1
    char shift_mac[10][kIniKey + 1];
    char ctrl_mac[10][kIniKey + 1];
    char alt_mac[10][kIniKey + 1];
    char lev3_label[9][kIniLabel + 1];
    char lev3_mac[9][kIniKey + 1];

    // lines 57 to 65: sounds and colours
    int16_t alert1_snd[kIniSnd];  // a first frequency of 0 silences alert 1's window
    int16_t alert2_snd[kIniSnd];
    int16_t alert3_snd[kIniSnd];
    int16_t err_snd[kIniSnd];
    int16_t fk_attr;
    int16_t fk_label_attr;
    int16_t tx_attr;
    int16_t tx_border;
    int16_t rx_attr;
    int16_t rx_border;
    int16_t rc_attr;
    int16_t rc_border;
    int16_t hilite_attr;

    // not in the file
    int16_t brk_len;  // break length in clock ticks; read_ini sets 5
};

// Owned by start-up and control; read by every subsystem. All zero or empty
// until read_ini runs.
extern Settings cfg;

// The lines a settings file has; one fewer moves every later line up one.
constexpr int kIniLines = 65;

// Reads the 65 lines of f (opened in binary mode) into cfg. A short file
// leaves the fields of its missing lines as they were; a line that does not
// match its pattern leaves the field where matching stopped and all later ones
// of that line. Always sets brk_len 5, holds timer_min within 2..99 and
// decreases prt_num by one. Never writes past a field, whatever the bytes.
// Returns the number of lines read: kIniLines, or fewer for a short file.
int read_ini(DFile* f);

// Runs the checks of cfg in their order and returns the message of the first
// that fails, or nullptr when all pass; changes nothing. The printer message
// carries a number and is built in buf (cap bytes; 80 is ample).
const char* ini_fault(char* buf, int cap);
// Turns the checked values into the forms the program keeps: the port
// number 1 or 2 becomes 0 or 1.
void ini_convert();

// ini_fault; on a fault writes its message to DOS standard output and ends the
// program with exit status 1. When every check passes, ini_convert and 0.
int check_ini();
