// The data-entry kit: one-line entry of a text or a number into a field
// described by a picture, on the emulated PC's screen. Built on the window kit.
//
// Index
//   init_wfd     readies the data-entry kit and the window kit
//   def_pic      a picture of n copies of one picture character
//   get_data     prompt and field at a screen position, edited until Enter or ESC
//   gd_pattr, gd_fattr   attributes of the prompt and of the field
//
// Pictures: one character per field position. 'X' takes any character from
// 20h up, '9' a decimal figure (and, in number kinds, a leading '-'); any other
// picture character takes any character as 'X' does.
#pragma once

#include <cstdint>

// Target kinds of get_data.
constexpr int GD_INT = 0;   // int16_t* target
constexpr int GD_TEXT = 1;  // char* target: room for the picture's length + 1
constexpr int GD_LONG = 2;  // int32_t* target
constexpr int GD_FILE = 3;  // a file name: char* target as GD_TEXT; Tab completes it

constexpr int GD_PIC_MAX = 132;  // longest picture def_pic makes

// Attributes of the prompt and of the entry field (owned by the data-entry kit).
extern uint8_t gd_pattr;  // default 07h
extern uint8_t gd_fattr;  // default 70h

// Readies the window kit (init_wfc) and the data-entry kit. Call it first,
// after pc_start().
void init_wfd();

// Returns a picture of n copies of c (n cut to 1..GD_PIC_MAX). The text lives
// in one of four rotating static buffers, so it stays valid for the next three
// calls.
const char* def_pic(char c, int n);

// One-line entry: writes prompt at screen row, col in gd_pattr and the field
// (the picture's length, at most GD_PIC_MAX) right after it in gd_fattr, a
// prompt cut where it would leave no room for the field, showing what the target
// holds, and edits it: characters the picture takes, Left, Right, Home, End,
// Backspace, Del, Ins (insert, the default, / overwrite), and Ctrl-U, which
// empties the field. The value shown is an offer: the first character the
// picture takes, typed before any editing key, replaces it (in a file kind a
// text ending in '\' or '/' is a directory prefix, and typing extends it);
// an editing key first edits it instead. In a file kind Tab completes the
// name from the entries of the directory the text names (dos_list), without
// regard to case: to the longest prefix the matches share, a directory with a
// separator after it (names starting with '.' only when the typed part
// does); the next Tab, while several match, puts each match in turn. Tab
// with no match that fits the field beeps.
// A field running past the screen's right edge is shown in the columns left
// and scrolls sideways. Enter or ESC end the entry; both store the field into
// the target: text cut to the field length; a number parsed as decimal (empty
// or "-" is 0, beyond the kind's range clamped). A field left untouched leaves
// the target exactly as it was. Ctrl-Break ends it like ESC and stays in the
// keyboard buffer. The screen under prompt and field and the hardware cursor
// are put back afterwards. Returns the ending key (K_CR, K_ESC or K_BREAK),
// or 0 for a bad argument (null prompt, picture, target; unknown kind; row
// off the screen), with the target unchanged.
int get_data(int row, int col, const char* prompt, const char* picture, int kind, void* target);
