// What modern devices send on the line, decoded by pure machines fed the
// received bytes: UTF-8 into the PC's code page 437, and the ECMA-48 escape
// language of coloured device output drawn into a window's cells. Neither
// touches the line, the logs, the settings or the host terminal; the
// receive path feeds them and does the rest with what they give back.
//
// Index
//   Utf8Dec, utf8_feed, utf8_end       UTF-8 bytes to code page 437 bytes
//   kUtf8Mark                          what a character without a glyph shows as
//   utf8_put, cp437_utf8               a code point, a code page byte as UTF-8
//   AnsiGrid, ansi_grid, ansi_done     the cells the ANSI machine draws in; a window's
//   AnsiState, ansi_feed, ansi_feed_ctl   the ANSI machine
//   ansi_pc_colour, ansi_rgb_colour    256-colour and true-colour values as PC colours
//   HexState, hex_feed, hex_end, hex_per_row   the hex view, drawn into an AnsiGrid
//
// Chained, UTF-8 decodes first and the ANSI machine reads its code page
// bytes. Both machines give the same output whatever pieces the input comes
// in, so a caller may feed a run, a byte, or a run up to a line end.
#pragma once

#include <cstdint>

#include "platform/window/window.h"

// ---------------------------------------------------------------- UTF-8

// The replacement mark: FEh, the small square. A question mark would read
// as text the device sent (and could complete an alert text); FEh is a
// glyph no ASCII device sends, and it turns back into U+25A0 in files.
constexpr uint8_t kUtf8Mark = 0xFE;

// The decoder's state between calls is pc.h's Utf8Dec (utf8_step); a new
// record starts between characters.

// Decodes the n bytes of in, appending code page 437 bytes to out, which
// must hold 2 * n bytes; returns the count written. ASCII (controls
// included) is itself; a character with a glyph of 80h-FFh is its byte
// (cp437_of, pc.h); every other character is one kUtf8Mark. A C1 control
// U+0080..U+009F becomes its 7-bit form, ESC and the byte 40h above it
// (U+009B is ESC [), so the ANSI machine after it reads the control as a
// control and the default display shows it as an ESC. Malformed input
// (a byte that cannot start a character, an overlong form, a surrogate, a
// code point above U+10FFFF, a character cut short) is one kUtf8Mark for
// the longest start that could still have been a character, and the byte
// that broke it is decoded afresh: C0 80 gives two marks, E2 82 41 a mark
// and 'A', ED A0 80 three marks. A character not finished at the end of
// in waits for the next call.
int utf8_feed(Utf8Dec* d, const uint8_t* in, int n, uint8_t* out);
// The end of the input (the port closed, the mode left): a character still
// unfinished is one kUtf8Mark in out[0] and 1 is returned, else 0. d is
// between characters afterwards.
int utf8_end(Utf8Dec* d, uint8_t* out);

// Writes the UTF-8 form of code point cp into out (room for 4); returns its
// length 1..4, or 0 for a surrogate or a value above U+10FFFF (nothing
// written). For keys: a key the terminal delivered as a code point (é, ß,
// €) is sent as these bytes.
int utf8_put(uint32_t cp, uint8_t* out);
// Writes the UTF-8 form of code page byte b into out (room for 3); returns
// its length 1..3. With glyphs 0, bytes below 80h are themselves (text for
// files: CR, LF and TAB stay controls); with glyphs 1 they are what the
// screen shows (00h a blank, 01h-1Fh and 7Fh their pictures). Bytes from
// 80h up are their glyphs either way.
int cp437_utf8(uint8_t b, uint8_t* out, int glyphs);

// ---------------------------------------------------------------- ANSI

// The cells the ANSI machine draws in: a rectangle of rows x cols, cell
// (r, c) at ch[r * stride + c] and at[r * stride + c]. The machine writes
// only inside it. The cursor (row, col) stays inside; base is the
// rectangle's own attribute, to which SGR 0, 39 and 49 return.
struct AnsiGrid {
    uint8_t* ch = nullptr;
    uint8_t* at = nullptr;
    int stride = 0;
    int rows = 0, cols = 0;
    int row = 0, col = 0;
    uint8_t base = 0x07;
    int top = 0;  // the ANSI machine's own, inside a feed; 0 between feeds
};

// The machine's state between calls (a new record is ground state with the
// base attribute). Sizes: a control sequence (after ESC [) longer than
// kAnsiCsiMax bytes without its final byte, or a string (OSC, DCS, APC, PM,
// SOS) longer than kAnsiStrMax bytes without its end, is given up: what was
// read of it stays dropped and the machine reads the next byte as text.
constexpr int kAnsiCsiMax = 256;
constexpr int kAnsiStrMax = 4096;
constexpr int kAnsiParams = 16;  // parameters kept; later ones are read and ignored
struct AnsiState {
    uint8_t mode = 0;    // where in a sequence the machine stands
    uint8_t odd = 0;     // the sequence is of a kind that is dropped
    int len = 0;         // bytes of the sequence or string so far
    int np = 0;          // parameters begun
    uint16_t colon = 0;  // bit i: parameter i followed a colon
    uint16_t p[kAnsiParams] = {};
    uint8_t fg = 0, bg = 0;                   // colours set (0-15), where the flags say so
    uint8_t flags = 0;                        // colour set, background set, bold, dim, reverse
    uint8_t s_flags = 0, s_fg = 0, s_bg = 0;  // saved by ESC 7
    int s_row = -1, s_col = 0;                // saved cursor; -1 none
};

// Feeds the n bytes of s (code page 437: a UTF-8 line goes through
// utf8_feed first) to the machine, drawing into g and moving its cursor.
// Bytes 20h-FFh are glyphs written at the cursor in the current attribute,
// a run of them a row span at a time; after the last column the cursor goes
// to column 0 of the next row, and past the last row the grid scrolls up.
// Carriage return starts a new row the same way; backspace moves left over
// a blank (not at column 0); line feed, tab and the other C0 controls show
// nothing. ESC, and ESC [, start sequences, which are read whole and show
// nothing: the SGR colours and renditions, cursor moves (CUU CUD CUF CUB
// CNL CPL CHA HPA VPA CUP HVP, kept inside the grid), ESC 7 / ESC 8 and
// CSI s / CSI u, EL and ED 0-2, ECH, IL, DL, ICH, DCH act; every other
// sequence, string and device query is dropped and never answered. Bytes
// 80h-9Fh are glyphs, not C1 controls. When plain is not nullptr, every
// byte that is not part of a sequence (the text and the C0 controls, as
// received) goes to plain, which must hold n bytes; returns the count
// written there.
int ansi_feed(AnsiState* st, AnsiGrid* g, const uint8_t* s, int n, uint8_t* plain);
// ansi_feed that also tells where the control bytes (those below 20h) went
// in plain, so that a reader of it need not look for them: ctl, which must
// hold n entries, gets the index in plain of each, in order, and *nctl
// their count.
int ansi_feed_ctl(AnsiState* st, AnsiGrid* g, const uint8_t* s, int n, uint8_t* plain, int* ctl,
                  int* nctl);

// The grid of w's inside in the video memory, its cursor w's (a cursor
// past the last row on the last row) and base w's attribute; a window not
// shown gets cells of its own that are never seen. ansi_done puts the
// grid's cursor back into w and marks the screen changed. The feed between
// them must not use the window kit on w.
AnsiGrid ansi_grid(WINDOW* w);
void ansi_done(const AnsiGrid& g, WINDOW* w);

// The nearest PC colour (0-15, the PC's order) to colour n of xterm's 256
// (the 16 ANSI colours, the 6 x 6 x 6 cube of levels 0, 95, 135, 175, 215,
// 255, and the 24 greys 8 + 10 k), by squared distance in RGB to xterm's
// own values for its first 16; the lower index wins a tie.
int ansi_pc_colour(int n);
int ansi_rgb_colour(int r, int g, int b);

// ---------------------------------------------------------------- hex

// The hex view draws every received byte, nothing acted on, into an
// AnsiGrid (ansi_grid and ansi_done serve a window) in the grid's base
// attribute, a row at a time:
//   0000: 1B 5B 33 31 6D 72 65 64 1B 5B 30 6D 0D 0A 41 42  .[31mred.[0m..AB
// the offset of the row's first byte in 4 hex figures (counted from the
// start of the view, wrapping after FFFFh), a colon and a space, each byte
// as two upper-case hex figures and a space, one more space, then each
// byte as itself when it is 20h-7Eh and as a dot when it is below 20h, 7Fh
// or 80h and up. 16 bytes a row take kHexWide columns, 8 bytes kHexNarrow.
constexpr int kHexWide = 6 + 16 * 3 + 1 + 16;  // 71
constexpr int kHexNarrow = 6 + 8 * 3 + 1 + 8;  // 39

// Bytes a row in a grid cols wide: 16 from kHexWide columns, 8 from
// kHexNarrow, else 0 (a grid too small for the view: nothing is drawn).
int hex_per_row(int cols);

// The view's state between calls (a new record starts the view: offset 0,
// no row begun).
struct HexState {
    uint32_t off = 0;  // bytes fed since the view began
    uint8_t used = 0;  // bytes in the row begun; 0 when none is
    uint8_t per = 0;   // bytes a row in the row begun
};

// Feeds the n bytes of s to the view. A row is begun by its first byte,
// blanked across the whole grid with its offset, and filled byte by byte,
// so a lone byte shows at once. The view's first row is the cursor's row
// when the cursor is at column 0, else the next one; each later row is the
// next one, and past the last row the grid scrolls up. The cursor is left
// on the row begun, at the column where the next byte's figures go (after
// a full row, the column between figures and characters). A change of the
// grid's width between calls begins a new row. A grid too small for the
// view (hex_per_row 0, or without rows or cells) is not drawn in and its
// cursor not moved; the offset still counts. Whatever pieces the bytes
// come in, the cells, the cursor and the state come out the same, so long
// as nothing else moves the cursor or resizes the grid between them.
void hex_feed(HexState* st, AnsiGrid* g, const uint8_t* s, int n);
// The end of the view (the mode left): when a row was begun, the cursor
// goes to column 0 of the next row, scrolling past the last, so what is
// shown next starts on a row of its own. st starts a new view afterwards.
void hex_end(HexState* st, AnsiGrid* g);
