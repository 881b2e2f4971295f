// The window kit: text windows drawn straight into the emulated PC's video
// memory, memory files of text lines shown and scrolled in them, pop-up menus,
// keyboard reading and cursor control. Sits on src/platform/pc only.
//
// Index
//   init_wfc, vid_mode, rd_mode, cls      kit start, BIOS video mode, whole-screen clear
//   defs_wn, def_wn, mod_wn               define by corner and size or by corners; move
//   title_wn, color_wn                    title and colours of a window
//   set_wn, unset_wn, cl_wn               show (save under), remove (restore), clear inside
//   wn_in_rows, wn_in_cols                size of a window's inside
//   wn_in_top, wn_in_left                 screen place of a window's inside
//   v_plst, v_st, v_fst, v_printf, v_ch   write at a row, at the cursor, formatted, one char
//   v_run                                 a run of characters along the cursor row
//   v_rows_in                             rows built off the screen scrolled in at once
//   vo_ch, v_mova                         read back the character at the cursor, a row's text
//   mv_cs, mv_csr, pl_csr                 window cursor, hardware cursor
//   csr_hide, csr_show                    hardware cursor off and on
//   mv_rws                                scroll a window's rows
//   copy_wc                               screen text of a window to a file or the printer
//   mf_def, free_mem, mf_rd, mf_wr        memory files: create, free, load, save
//   mf_clr, mf_rwp, mf_rwrpl, mf_scrl     empty, read a line, put a line, delete/insert lines
//   mf_add                                a newest line, the oldest dropped when full
//   pl_mfwn, v_mf, k_vcom, vs_mf          a memory file's view in a window, the viewer
//   menu2                                 pop-up menu with a highlight bar
//   ki, ki_chk, ki_next, ki_cum, key_code keyboard: wait, test, read with repeat count
//   wn_errno, wn_errtext                  the kit's error number and its text
//   wn_file_form                          how the text files get a screen byte
//
// Coordinates: screen rows 0-24 and columns 0-79; a window's cursor and the
// rows and columns given to the writing routines are relative to its inside
// (inside the border and the inner margin). Writing to a window that is not
// shown moves its cursor as usual but leaves the screen alone, so a window
// that is put away cannot scribble over the ones in its place. The kit is
// single-threaded.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/pc.h"

// ---------------------------------------------------------------- records

// Border styles (code page 437 box characters).
constexpr int WN_NOBORDER = 0;
constexpr int WN_SINGLE = 1;  // C4 B3 DA BF D9 C0
constexpr int WN_DOUBLE = 2;  // CD BA C9 BB BC C8

// Window options (WINDOW::opts).
constexpr unsigned WN_HWCSR = 0x01;   // the hardware cursor follows every character written
constexpr unsigned WN_NOCLR = 0x02;   // string writes neither clear the rest of the row nor
                                      // move the cursor, and are cut at the right edge
constexpr unsigned WN_MARGIN = 0x04;  // one blank column inside the border on each side
constexpr unsigned WN_SAVE = 0x08;    // set_wn saves what it covers, unset_wn puts it back

// Scroll directions for mv_rws and mf_scrl.
constexpr int WN_UP = 0;
constexpr int WN_DOWN = 1;

constexpr int WN_TITLE_MAX = 80;

// Error numbers left in wn_errno by a failing routine (0 after none).
constexpr int WN_E_NOMEM = 1;     // out of memory
constexpr int WN_E_FIT = 2;       // the window does not fit on the screen, or has no inside
constexpr int WN_E_ARG = 3;       // bad argument (null record, index or size out of range)
constexpr int WN_E_OPEN = 4;      // file could not be opened (dos_errtext() says why)
constexpr int WN_E_IO = 5;        // reading or writing the file failed
constexpr int WN_E_LINES = 6;     // the file has more lines than the memory file holds
constexpr int WN_E_NOTSHOWN = 7;  // the window is not shown / has no memory file attached

struct MFILE;

// A text window. The caller owns the record; the kit keeps no list of windows.
// Every field has its default here, so a fresh WINDOW is a 1 x 1 borderless
// window at 0,0 in attribute 07h that saves what it covers. defs_wn sets all
// of them back to these defaults. Callers may change attr, battr, opts and mf
// directly; the rest is the kit's.
struct WINDOW {
    int row = 0, col = 0;    // top-left corner on the screen
    int rows = 1, cols = 1;  // size, border included
    int border = WN_NOBORDER;
    char title[WN_TITLE_MAX + 1] = "";
    int title_centre = 0;    // 1: title centred in the top border, else from column 3
    uint8_t attr = 0x07;     // text attribute
    uint8_t battr = 0x07;    // border and title attribute
    int crow = 0, ccol = 0;  // cursor, relative to the inside; crow == inside rows
                             // means "past the last row": the next character scrolls
    unsigned opts = WN_SAVE;
    int shown = 0;        // 1 between set_wn and unset_wn
    MFILE* mf = nullptr;  // attached memory file (v_mf, k_vcom, menu2, vs_mf)
    int saved = 0;        // save_ch/save_at hold what the window covers
    uint8_t save_ch[kRows][kCols] = {};
    uint8_t save_at[kRows][kCols] = {};
};

// A memory file: up to cap lines of at most width characters, oldest first.
// Created by mf_def, released by free_mem. The view (top, left) is the first
// line and column a window shows; top may be -1, which shows "###-top-###".
// The lines live in one block of cap slots of width + 1 bytes used as a ring
// (line i in slot head + i, wrapped), so that the recall buffer drops its
// oldest line at every line received without moving or allocating anything.
struct MFILE {
    char name[256] = "";               // file that mf_rd reads; empty for none
    int cap = 0;                       // capacity in lines
    int width = 0;                     // line width
    int count = 0;                     // lines held
    int widest = 0;                    // length of the longest line held
    int top = 0, left = 0;             // view
    int head = 0;                      // slot of line 0 (the kit's)
    std::unique_ptr<char[]> text;      // cap slots, each NUL-terminated (the kit's)
    std::unique_ptr<uint16_t[]> lens;  // each slot's length (the kit's)
    std::unique_ptr<int[]> of_len;     // lines held of each length 0..width (the kit's)

    int slot_of(int i) const { return head + i < cap ? head + i : head + i - cap; }
    char* line(int i) {
        return text.get() + static_cast<size_t>(slot_of(i)) * static_cast<size_t>(width + 1);
    }
    const char* line(int i) const {
        return text.get() + static_cast<size_t>(slot_of(i)) * static_cast<size_t>(width + 1);
    }
    int len(int i) const { return lens[static_cast<size_t>(slot_of(i))]; }
};

// The kit's error number, set by every failing routine (owned by the window kit).
extern int wn_errno;
// The bytes copy_wc and mf_wr write for a code page byte b: its form
// written into out (room for 4), its length returned. nullptr (the
// default): b itself. Set by whoever decides the files' character set.
using WnFileForm = int (*)(uint8_t b, uint8_t* out);
extern WnFileForm wn_file_form;
// The kit's full-screen window: rows 0-24, all columns of the mode, no border,
// attribute 07h; set up by init_wfc and vid_mode (owned by the window kit).
extern WINDOW wn_full;
// Screen size of the current video mode, set by init_wfc / vid_mode.
extern int wn_scr_rows, wn_scr_cols;

// Text for an error number, for messages to the operator.
const char* wn_errtext(int err);

// ---------------------------------------------------------------- kit and screen

// Readies the window kit for the current BIOS video mode: screen size, the
// full-screen window wn_full. Draws nothing. Needs pc_start() first.
void init_wfc();
// Sets BIOS video mode m through int 10h (clears the screen, cursor home) and
// readies the kit again. Returns 0, or non-zero when m is no mode number or the
// BIOS reports another mode afterwards.
int vid_mode(int m);
// Returns the BIOS video mode (int 10h function 0Fh).
int rd_mode();
// Clears the whole screen to blanks in attribute 07h. The cursor stays.
void cls();

// ---------------------------------------------------------------- windows

// Defines w by its top-left corner and size (border included); a row or column
// of -1 centres it on the screen. Every other field returns to its default.
// Draws nothing (a shown w is removed first). Returns 0, or WN_E_ARG for a
// null record or a size below 1.
int defs_wn(WINDOW* w, int row, int col, int rows, int cols, int border);
// As defs_wn, by the top-left and bottom-right corners (both inside the
// rectangle). Returns 0, or WN_E_ARG when bottom or right lies before top or left.
int def_wn(WINDOW* w, int top, int left, int bottom, int right, int border);
// Moves and resizes w (-1 centres); the rest of the definition stays. A shown
// window is removed and shown again at the new place. Returns 0, WN_E_ARG for
// a size below 1 (nothing changed), or WN_E_FIT when it no longer fits (it is
// then left removed).
int mod_wn(int row, int col, int rows, int cols, WINDOW* w);
// Gives w a title (copied, cut to WN_TITLE_MAX; nullptr or "" for none), centred
// when centre is 1. A shown window gets its top border redrawn.
void title_wn(WINDOW* w, const char* title, int centre);
// Text attribute of w becomes fg + 16 * bg (its low 8 bits). Nothing is redrawn.
void color_wn(int fg, int bg, WINDOW* w);

// Shows w: saves what it covers (option WN_SAVE), clears the inside and the
// margins in attr, draws the border and the title in battr, homes the cursor.
// The title starts at the rectangle's third column and is cut to its width
// less 4. A window already shown is redrawn but not saved again. Returns 1
// shown, 0 failed (wn_errno WN_E_FIT: off the screen or no inside).
int set_wn(WINDOW* w);
// Removes a shown w, putting back what it saved. Without a saved area the
// screen keeps what the window showed. Not shown: nothing happens.
void unset_wn(WINDOW* w);
// Blanks the inside of w in its text attribute and homes its cursor (a window
// not shown only gets its cursor homed).
void cl_wn(WINDOW* w);

// Rows and columns of w's inside (0 when it has none). Inline: every
// character written asks for them.
inline int wn_in_rows(const WINDOW* w) {
    int n = w->rows - (w->border != WN_NOBORDER ? 2 : 0);
    return n > 0 ? n : 0;
}
inline int wn_in_cols(const WINDOW* w) {
    int n = w->cols - (w->border != WN_NOBORDER ? 2 : 0) - ((w->opts & WN_MARGIN) ? 2 : 0);
    return n > 0 ? n : 0;
}
// Screen row and column of the first inside cell of w.
inline int wn_in_top(const WINDOW* w) {
    return w->row + (w->border != WN_NOBORDER ? 1 : 0);
}
inline int wn_in_left(const WINDOW* w) {
    return w->col + (w->border != WN_NOBORDER ? 1 : 0) + ((w->opts & WN_MARGIN) ? 1 : 0);
}

// ---------------------------------------------------------------- writing

// Writes text at row, column of w's inside; column -1 centres it on the row.
// Without WN_NOCLR: a long text wraps onto the following rows (stopping at the
// last), the rest of the last row written is cleared and the cursor stands
// after the text. With WN_NOCLR: the text is cut at the right edge, nothing
// else on the row changes, the cursor stays. Returns 0, WN_E_ARG for a row
// outside the window (nothing written).
int v_plst(int row, int col, const char* text, WINDOW* w);
// Writes text at w's cursor, each byte as its screen glyph, advancing the
// cursor, wrapping at the right edge and scrolling the window up when a
// character falls below the last row. With WN_NOCLR: cut at the right edge,
// the cursor stays. Never clears the rest of the row.
void v_st(const char* text, WINDOW* w);
// As v_st, but a new-line ('\n') moves the cursor to column 0 of the next row
// (which may be the row past the last: the next character then scrolls).
void v_fst(const char* text, WINDOW* w);
// Formats with printf rules (at most 255 characters) and writes as v_st.
// Returns the number of characters written.
int v_printf(WINDOW* w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes one character (any byte, as its glyph) at w's cursor in attr and
// advances: after the last column to column 0 of the next row. The cursor may
// thereby pass the last row; it is not scrolled then, but a character written
// in that state first scrolls the window up one row and goes on the last row.
void v_ch(int c, WINDOW* w);
// Writes up to n bytes of s at w's cursor exactly as n calls of v_ch would,
// but only as far as the end of the cursor's row: the cells, the cursor
// (after the last column at column 0 of the next row, which may be the row
// past the last) and the hardware cursor of a WN_HWCSR window end as they
// would. Returns the count written, 0 for an empty run or a window without
// an inside.
int v_run(const uint8_t* s, int n, WINDOW* w);

// Scrolls w up n rows (as mv_rws) and fills its last rows, oldest first,
// with the newest of the n rows a caller built off the screen in a ring as
// tall as w's inside: row k of the n is row k % rows of ch and at (kCols
// cells a row, as wide as w's inside used). A run of lines scrolls the
// window once this way, not once a line. The cursor and the hardware
// cursor stay.
void v_rows_in(WINDOW* w, int n, const uint8_t (*ch)[kCols], const uint8_t (*at)[kCols]);

// Character (0..255) on the screen at w's cursor; -1 when it is off the window.
int vo_ch(WINDOW* w);
// Copies the text of w's cursor row, from the cursor column to the end of the
// row, into buf (at most n - 1 bytes and a terminator). Returns the count.
// The cursor does not move.
int v_mova(char* buf, int n, WINDOW* w);

// Moves w's cursor to row, column (kept inside the window). The hardware
// cursor is not moved.
void mv_cs(int row, int col, WINDOW* w);
// As mv_cs, then puts the hardware cursor there.
void mv_csr(int row, int col, WINDOW* w);
// Puts the hardware cursor at w's cursor (kept on the window's inside).
void pl_csr(WINDOW* w);
// Hides the hardware cursor, remembering its place and shape; a second hide
// keeps the first remembered place.
void csr_hide();
// Shows the hardware cursor again at the place remembered by csr_hide (or
// where it is, when it was not hidden by csr_hide).
void csr_show();

// Scrolls the inside rows of w by n rows in direction WN_UP or WN_DOWN; the
// rows that come in are blank in attr. The cursor does not move.
void mv_rws(int n, int dir, WINDOW* w);

// Writes the screen text of w's rectangle, border included, one line per row
// exactly as wide as the window (blanks and border characters as shown) to
// file name, which is created or replaced and written in text mode (CR LF).
// "PRN", "PRN:", "LPT1", "LPT1:" (any case) send the lines to the DOS printer
// device, each ended by a bare LF. Returns 0, or non-zero (wn_errno) when the
// file cannot be opened or written; a partly written file stays.
int copy_wc(WINDOW* w, const char* name);

// ---------------------------------------------------------------- memory files

// Creates an empty memory file of up to lines lines of width characters; name
// (nullptr for none) is the file mf_rd will read. Returns it, or nullptr with
// wn_errno set (WN_E_ARG for sizes below 1 or a name of 256 characters or
// more, WN_E_NOMEM).
MFILE* mf_def(const char* name, int lines, int width);
// Frees mf and its lines (nullptr is ignored). Windows that have it attached
// must be given another or nullptr by the caller.
void free_mem(MFILE* mf);
// Loads mf from its file in DOS text mode (CR LF is one line end, Ctrl-Z ends
// the file): each line without its end, a TAB filled with blanks to the next
// multiple of 8 columns, a line longer than the width cut (the rest up to the
// line end skipped). The view goes to line 0, column 0. Returns 0, or non-zero
// (wn_errno WN_E_OPEN, WN_E_IO, WN_E_LINES for more lines than the capacity);
// after a failure mf is empty.
int mf_rd(MFILE* mf);
// Writes every line of mf, oldest first, each followed by CR LF, to file name;
// mode "a" appends (creating the file), "w" replaces. Returns 0, or non-zero
// (wn_errno) when it cannot be opened or written.
int mf_wr(const char* name, const char* mode, MFILE* mf);
// Frees all lines of mf: line count 0. The view stays.
void mf_clr(MFILE* mf);

// Line index (0-based) of mf, or nullptr when there is no such line.
const char* mf_rwp(int index, MFILE* mf);
// Replaces line index of mf with text, or appends it when index is the line
// count (empty lines fill a gap). A trailing new-line is dropped; text after
// an embedded new-line goes into the following line the same way; text
// beyond the width is cut. Returns 1, or 0 (wn_errno) when index is negative
// or the capacity is reached; lines already put stay.
int mf_rwrpl(const char* text, int index, MFILE* mf);
// Appends the len characters of text (no new-line among them; cut at the
// width) as mf's newest line; a full mf drops its oldest line for it.
// Returns 1, or 0 (wn_errno WN_E_ARG) without mf or text.
int mf_add(const char* text, size_t len, MFILE* mf);
// Deletes n lines of mf at line first, moving the rest up (WN_UP), or inserts
// n empty lines there, moving the rest down (WN_DOWN; lines pushed past the
// capacity are lost). first 0 is the whole file. Returns 1, or 0 for a bad
// argument (nothing changed).
int mf_scrl(int n, int dir, int first, MFILE* mf);

// Sets the view of mf (or of w's attached file) to first line `line` (below -1
// counts as -1, which shows "###-top-###" first) and column col, and homes the
// window's cursor. Returns 0, or WN_E_ARG / WN_E_NOTSHOWN without a file.
int pl_mfwn(int line, int col, MFILE* mf);
int pl_mfwn(int line, int col, WINDOW* w);
// Draws w's attached memory file from its view, showing the window first when
// it is not shown: each row one line cut to the inside width from the view's
// column, "###-top-###" on the row of line -1, "###-bottom-###" on the row
// after the last line, blanks below. Puts the hardware cursor at w's cursor.
// Returns 0, or non-zero (wn_errno) when the window cannot be shown or has no
// memory file.
int v_mf(WINDOW* w);
// The scroll command for key scan code scan, count times, on w's attached
// file: moves w's cursor over the text, the end markers included (Up, Down,
// Left, Right; Home to the top marker, End to the bottom marker; Ctrl-Left,
// Ctrl-Right by 45 columns), and the view when the cursor would leave the
// window; PgUp, PgDn (a window's rows) and Ctrl-PgUp, Ctrl-PgDn (45 lines)
// move the view and the cursor together. Any other scan code rings the BIOS
// bell. Places the hardware cursor. Returns 1 when the view changed (redraw
// with v_mf), else 0. Draws nothing itself.
int k_vcom(int scan, int count, WINDOW* w);
// The memory-file viewer: attaches mf to w (when mf is not nullptr), draws it
// (v_mf) and scrolls the view with the cursor keys, PgUp, PgDn, Home and End
// until exit_key (or Ctrl-Break, which is left in the keyboard buffer); other
// keys are ignored. Then removes the window. Returns 0, or non-zero when it
// could not be shown.
int vs_mf(int16_t exit_key, WINDOW* w, MFILE* mf);

// ---------------------------------------------------------------- menus

// Pop-up menu over w's attached memory file: line k-1 is item k. Shows w when
// it is not shown (and then removes it again on return, putting back the
// screen). The lines are drawn width characters wide in cols columns,
// scrolling when they exceed the window; the highlight bar (attr with its
// nibbles swapped) starts on item initial and moves over the first `items`
// lines held: Up, Down, Left, Right (between columns), PgUp, PgDn, Home, End.
// Enter picks the highlighted item; typing a character picks the first line
// whose first character equals it (letters without case); ESC or Ctrl-Break
// (left in the buffer) give 0. The hardware cursor is hidden meanwhile and
// its visibility restored afterwards. Returns the item (1-based) or 0; 0 also
// when the window cannot be shown or has no memory file (wn_errno).
int menu2(WINDOW* w, int items, int width, int cols, int initial);

// ---------------------------------------------------------------- keys

// Key codes (signed 16-bit): the character 1..255 when the key word's low byte
// is non-zero, minus the scan code when it is 0 (or E0h, the enhanced keys),
// -1 for a key word of 0 (Ctrl-Break).
constexpr int16_t K_BREAK = -1;
constexpr int16_t K_BS = 8, K_TAB = 9, K_CR = 13, K_ESC = 27;
constexpr int16_t K_SHTAB = -15;
constexpr int16_t K_F1 = -59, K_F2 = -60, K_F3 = -61, K_F4 = -62, K_F5 = -63;
constexpr int16_t K_F6 = -64, K_F7 = -65, K_F8 = -66, K_F9 = -67, K_F10 = -68;
constexpr int16_t K_HOME = -71, K_UP = -72, K_PGUP = -73, K_LEFT = -75, K_RIGHT = -77;
constexpr int16_t K_END = -79, K_DOWN = -80, K_PGDN = -81, K_INS = -82, K_DEL = -83;
constexpr int16_t K_CLEFT = -115, K_CRIGHT = -116, K_CEND = -117, K_CPGDN = -118;
constexpr int16_t K_CHOME = -119, K_CPGUP = -132;

// Key code of a BIOS key word.
int16_t key_code(uint16_t word);
// Waits for a key and takes it from the BIOS keyboard buffer, sleeping (one
// tick at a time, the screen flushed) while none is there. Returns its code.
int16_t ki();
// Returns the code of the waiting key without taking it, or 0 when none is
// waiting; K_BREAK while a Ctrl-Break waits anywhere behind it. Never sleeps.
int16_t ki_chk();
// As ki_chk, but the oldest key's code even with a Ctrl-Break behind it: for
// the one reader that takes the keys typed before a Ctrl-Break in order.
int16_t ki_next();
// As ki, and also takes up to 100 identical key words waiting right behind
// it; *count (when not nullptr) receives 1 + the number taken.
int16_t ki_cum(int* count);
