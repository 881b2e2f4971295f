// The terminal host backend: the emulated PC's screen and keyboard on the
// process's controlling terminal, through the terminfo layer of ncurses.
//
// Index
//   HostTerminalOptions, host_terminal_create, host_terminal_error   the backend for pc_start
//   kCp437Ascii                  code page 437 glyphs as ASCII stand-ins
//   TtyOut, tty_put, tty_puts, tty_cap, tty_flush   bytes for the tty, one write() per frame
//   term_setup, term_str, term_param   the terminfo entry of TERM, its strings, parameters
//   TermCaps, term_caps_load     the terminfo capabilities the backend draws with
//   TermScreen, tscr_*           wanted cells against shown cells: init, resize, invalidate, frame
//   host_keys_learn              the terminal's own key strings into the key parser
//
// Everything after host_terminal_error is the backend's inside, shared by
// its files; programs need only the first three.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/keyparse.h"
#include "platform/pc/pc.h"

struct HostTerminalOptions {
    // Draw on the terminal's alternate screen, so the shell's screen comes back
    // at the end (talvorn). Without it what was drawn last stays (colorset, textmode).
    bool alt_screen = true;
    // Typed characters that code page 437 lacks (€) go into the keyboard
    // buffer as kKeyCodePoint with their code point (the UTF-8 display sends
    // them). Without it they are dropped, and no such key word appears.
    bool code_points = false;
};

// Takes over the controlling terminal (/dev/tty, else standard input and
// output when both are a terminal): raw input (no echo, no signal keys, no
// flow control), keypad transmit mode, the alternate screen when asked, a
// SIGWINCH handler. The first frame clears the screen. Returns the host for
// pc_start, or nullptr when there is no usable terminal or a second one is
// asked for; the terminal is then untouched and host_terminal_error says why.
Host* host_terminal_create(const HostTerminalOptions& opt);
// Why the last host_terminal_create failed, as one line for standard error.
const char* host_terminal_error();

// ---------------------------------------------------------------- glyphs

// A printable ASCII stand-in for each byte (+ - | for box drawing, # for
// blocks), terminator-ended; the Unicode look-alikes are pc.h's kCp437Unicode.
extern const char kCp437Ascii[257];

// ---------------------------------------------------------------- output

constexpr size_t kTtyOutSize = 1 << 16;

// Bytes gathered for the tty and written out together.
struct TtyOut {
    int fd = -1;
    size_t len = 0;
    bool failed = false;  // the tty refused a write (hung up): nothing more is written
    bool lost = false;    // bytes were dropped since the caller last cleared this
    char buf[kTtyOutSize];
};
// Appends n bytes; when the buffer is full it is written out first, so a
// frame larger than the buffer costs more than one write but loses nothing.
void tty_put(TtyOut& o, const char* s, size_t n);
// Appends a terminator-ended string; nullptr appends nothing.
void tty_puts(TtyOut& o, const char* s);
// Appends a terminfo string as the terminal wants it (tputs: padding); nullptr appends nothing.
void tty_cap(TtyOut& o, const char* cap);
// Writes the buffer out and empties it. Returns false (and sets failed) when
// the tty is gone; a tty that takes nothing for a second loses the rest of
// the buffer: the function sets lost and returns false, failed stays clear.
bool tty_flush(TtyOut& o);

// ---------------------------------------------------------------- terminfo

// Loads the terminfo entry of TERM for the tty fd. Returns 0, or -1 with a
// line saying what is wrong and what to do in err (n bytes at most).
int term_setup(int fd, char* err, size_t n);
// The string capability called name, nullptr when the terminal has none.
const char* term_str(const char* name);
// cap with its parameters filled in; the result lasts until the next call.
const char* term_param(const char* cap, int a, int b = 0);

// The capabilities the backend uses; strings are nullptr where the terminal
// has none. Valid after setupterm() for the terminal.
struct TermCaps {
    const char *cup, *clear, *sgr0, *setaf, *setab, *bold, *rev;
    const char *civis, *cnorm, *smcup, *rmcup, *smkx, *rmkx, *ss, *se, *bel, *smam, *rmam;
    int colors;     // 0 when the terminal has no usable colours
    bool am, xenl;  // automatic margins, and the xterm way of them
};
// Fills c from the current terminfo entry.
void term_caps_load(TermCaps& c);

// ---------------------------------------------------------------- drawing

struct TermGlyph {
    char s[4];
    uint8_t n;
};

// A parameterised capability's bytes as tputs gave them, kept so that each is
// worked out once per terminal, not at every frame; n 0 = not yet known.
struct TermMove {
    uint8_t n = 0;
    char s[11];
};

// The terminal side of the screen: what it shows and in which state it is.
struct TermScreen {
    TermCaps cap;
    TermGlyph glyph[256];         // what is written for each byte
    int rows = 0, cols = 0;       // the terminal's size
    bool small = false;           // the request to enlarge the terminal is showing
    bool full = true;             // the next frame clears and draws everything
    int32_t shown[kRows][kCols];  // ch | at << 8 as the terminal has it, -1 unknown
    int row = -1, col = -1;       // the terminal's cursor, -1 unknown
    int attr = -1;                // PC attribute whose colours are set, -1 unknown
    int cursor_on = -1;           // -1 unknown, 0 hidden, 1 shown
    bool block = false;           // a block cursor was asked for (Ss)
    bool block_used = false;      // Ss was ever sent: Se belongs to the way out
    TermMove cup[kRows][kCols];   // cursor motions
    TermMove setaf[16], setab[16];
    bool kept = false;  // some of them are known
};
// What the user's LC_CTYPE says: how key bytes from 80h up are read, and
// which look-alikes the terminal shows one column wide (none outside UTF-8).
struct TermLocale {
    KeyCharset input = KeyCharset::Ascii;
    bool narrow[256] = {};
};
// Sets up the glyphs (the UTF-8 look-alike where narrow, else ASCII) and a
// blank state. Call with caps loaded.
void tscr_init(TermScreen& s, const TermLocale& loc);
// A new terminal size; the next frame redraws everything.
void tscr_resize(TermScreen& s, int rows, int cols);
// The terminal's content is unknown (a child ran, the terminal was reset).
void tscr_invalidate(TermScreen& s);
// Appends to o what brings the terminal to v: changed cells, colours, the
// cursor's place, visibility and shape; a terminal smaller than 80 x 25 gets
// the one-line request to enlarge it instead.
void tscr_frame(TermScreen& s, TtyOut& o, const Video& v);

// ---------------------------------------------------------------- keys

// Teaches p the key strings terminfo lists for the current terminal (function
// keys in the xterm or the console layout, cursor and editing keys, Shift-Tab).
void host_keys_learn(KeyParser& p);
