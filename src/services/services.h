// The system-services library: the machine services the terminal calls
// directly (clock, timers, keyboard, printer, speaker, screen, directory
// search, numbers and text), all reached through the emulated PC's
// software-interrupt entry and its I/O ports. Single-threaded; nothing here
// is re-entrant.
//
// Index
//   sys_int, sys_dos, sys_flags, sys_doserr   the two gateways
//   sys_fatal, sys_cleanup1, sys_cleanup2     the one fatal error path
//   sys_delay                                 sleeping delay in hundredths
//   time_v, clk_now, clk_make, clk_split      the clock as seconds, broken-down dates
//   clk_fmt                                   the date/time template formatter
//   Timer, tmr_start, tmr_left, tmr_free      count-down timers
//   kb_flush, kb_esc, kb_poll, kb_wait        the keyboard as a raw key source
//   kb_code, kb_probe, kb_reader              key-word translation, the key-source hooks
//   prn_select, prn_ready                     the printer port
//   snd_tone                                  the speaker
//   scr_clear, csr_goto                       the BIOS screen and cursor
//   DirEnt, DirSearch, dir_stat, dir_open, dir_next, dir_close   directory searches
//   str_toi, itos, ltos                       numbers and text
//   str_len, str_cat, str_join, str_fill, str_cut             string building
//   str_chr, str_find, str_anyof, str_above, str_trim         string searching and trimming
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"

// ---------------------------------------------------------------- gateways

// Flags register as the last sys_int / sys_dos call left it (kFlagCarry,
// kFlagZero of pc.h). Owned by the gateways.
extern uint16_t sys_flags;
// AX of the last DOS call that came back with carry set (the DOS error code).
// Owned by sys_dos; 0 until the first failure.
extern uint16_t sys_doserr;

// Loads the registers from r, issues software interrupt no, stores them back
// into r and the flags into sys_flags. Returns 0, or -1 when carry came back set.
int sys_int(int no, Regs* r);
// The same for int 21h; on carry also stores AX in sys_doserr.
// Returns 0, or -1 when carry came back set.
int sys_dos(Regs* r);

// ---------------------------------------------------------------- fatal path

// Optional clean-up actions, each called once by sys_fatal before the message;
// null (none registered) by default.
extern void (*sys_cleanup1)();
extern void (*sys_cleanup2)();

// The library's one fatal error: -257 for a null, released or wrong-type
// handle, -258 for running out of memory. Calls the clean-up hooks, gives the
// host terminal back, writes "Untrapped error : SyLongJmp (code)" through the
// BIOS and ends the program through DOS function 4Ch with status code & FFh.
[[noreturn]] void sys_fatal(int code);

// ---------------------------------------------------------------- clock

// Signed seconds since 1970-01-01 00:00:00 UTC; years 1902 to 2037.
using time_v = int32_t;

// Zone offset in minutes west of UTC (300); fixed, so it cancels out between
// the local clock and a time value. The template's zone name is the
// machine's own (pc_zone_name).
extern int16_t clk_zone;
// Hundredths (0-99) of the most recent clk_now reading; set by clk_now.
extern int16_t clk_hund;

// Reads the DOS date (21h/2Ah) then the DOS time (21h/2Ch), keeps the
// hundredths in clk_hund. Returns the local time as a time value.
time_v clk_now();
// Local broken-down fields to a time value; a year outside 1902-2037 is taken
// as 1970 and a month outside 1-12 as 1, the other fields are used as given
// (a day 0 is the day before the 1st). Changes nothing.
time_v clk_make(int year, int month, int day, int hour, int minute, int second);
// Writes the local broken-down time of t into the six fields; any pointer may
// be null and that field is skipped.
void clk_split(time_v t, int16_t* year, int16_t* month, int16_t* day, int16_t* hour,
               int16_t* minute, int16_t* second);
// Expands the date/time template tmpl for t into buf. Writes at most cap bytes
// (terminator included) and never more than 31999 characters plus terminator;
// an unfinished directive at the end of tmpl produces nothing. Returns buf;
// with cap <= 0 nothing is written.
char* clk_fmt(char* buf, int cap, const char* tmpl, time_v t);

// ---------------------------------------------------------------- timers, delay

struct Timer;

// Starts a timer whose deadline is n hundredths from now. Returns the handle,
// owned by the caller until tmr_free. Out of memory is fatal (-258).
Timer* tmr_start(int32_t n);
// Returns the hundredths still to go, 0 once the deadline has passed (never
// negative). A null, released or non-timer handle is fatal (-257).
int32_t tmr_left(Timer* t);
// Releases the timer; the handle must not be used again. A null, released or
// non-timer handle is fatal (-257).
void tmr_free(Timer* t);
// Waits n hundredths of a second, sleeping in slices of at most one tick;
// n <= 0 returns at once. Out of memory for its timer is fatal (-258).
void sys_delay(int32_t hundredths);

// ---------------------------------------------------------------- keyboard

// Reads and discards BIOS key words (int 16h 01h / 00h) until none waits or
// the next is a Ctrl-Break (key word 0), which stays with the keys behind it.
void kb_flush();
// If the BIOS reports a waiting key, takes it whatever it is and returns 1
// when it is ESC, else 0; returns 0 at once when no key waits.
int kb_esc();
// One look with the current key-waiting probe: 1 when a key waits, else 0.
// When none waits it first sleeps until a key comes or one tick (55 ms) has
// passed, so that wait-for-ESC loops around it do not spin.
int kb_poll();
// Waits at most n hundredths for a key (sleeping, not spinning); returns its
// key code (see kb_code; keys whose code is 0 are passed over), or -1 on
// time-out. Keys come from DOS console input until it runs dry or gives ^Z,
// then from the BIOS keyboard for the rest of the run.
int kb_wait(int32_t n);
// Translates a BIOS key word (scan << 8 | character) to a key code: the
// character when non-zero (keypad * - + give 304h 305h 306h), F-keys 201h-228h,
// Alt+letter 400h + letter, cursor keys 101h-113h, Shift-Tab 114h, Ins/Del/Ctrl-PrtSc
// 301h-303h, the word 0 gives 307h, anything else 0. Changes nothing.
int kb_code(uint16_t word);
// The replaceable key sources: the probe returns 1 when a key waits, the reader
// returns the next key's code (0 when none waits after all). Both start on
// DOS console input and switch together, once, to the BIOS keyboard.
extern int (*kb_probe)();
extern int (*kb_reader)();

// ---------------------------------------------------------------- printer

// p = -1 (any p < 0) selects the DOS printer device and returns 90h; p >= 0 selects BIOS
// printer port p, initialises it (int 17h 01h) and returns its status byte.
int prn_select(int p);
// Returns 1 when the selected printer is ready (at once for -1), else 0;
// a busy BIOS printer is retried up to 5 times, 5 hundredths apart.
int prn_ready();

// ---------------------------------------------------------------- speaker

// Sounds the speaker for d hundredths with divisor 1331000 / f (FFFFh when
// f < 21) on ports 43h/42h, gating it through port 61h, which is restored after.
void snd_tone(int f, int32_t d);

// ---------------------------------------------------------------- screen

// Blanks the whole screen with attribute 07h through the BIOS (int 10h 06h)
// and puts the cursor at row 0, column 0.
void scr_clear();
// Moves the BIOS cursor of page 0; -1 for row or col keeps the current one.
void csr_goto(int row, int col);

// ---------------------------------------------------------------- directory search

// One entry found by a directory search; filled by dir_stat and dir_next.
struct DirEnt {
    uint16_t attr;  // DOS attribute byte
    time_v time;    // the entry's stamp as a time value
    uint32_t size;  // bytes
    char name[13];  // 8.3 name, blanks removed
    char spare;
};

struct DirSearch;

// One DOS find-first for name with attribute mask attrs, in a private transfer
// area (the caller's is restored). Fills e and returns 0, else -1 (e untouched).
int dir_stat(const char* name, int attrs, DirEnt* e);
// Starts a search for pattern (a directory, a name pattern or both) with
// attribute mask attrs. Returns the handle, owned by the caller until
// dir_close; out of memory is fatal (-258). A pattern whose absolute directory
// would not fit in 80 characters, or directory plus name over 80, still gives
// a handle, but its dir_next returns -1 at once.
DirSearch* dir_open(const char* pattern, int attrs);
// Finds the next match (the first on the first call). Fills e and returns 0,
// or -1 when nothing more matches or DOS reports an error (e untouched).
// A null, released or non-search handle is fatal (-257).
int dir_next(DirSearch* s, DirEnt* e);
// Releases the search; the handle must not be used again. A null, released or
// non-search handle is fatal (-257).
void dir_close(DirSearch* s);

// ---------------------------------------------------------------- numbers and text

// Skips spaces and tabs, takes an optional sign and decimal figures up to the
// first other character, in wrapping 16-bit arithmetic. Returns the value; no
// figures give 0.
int16_t str_toi(const char* s);
// Writes v as text in base (2-36, else 10; figures 0-9 then A-Z; negative as
// "-" and the magnitude) into buf of cap bytes. Returns buf; a text that would
// not fit leaves buf empty (cap > 0). 18 bytes (itos) / 34 bytes (ltos) always fit.
char* itos(char* buf, int cap, int16_t v, int base);
char* ltos(char* buf, int cap, int32_t v, int base);

// Returns the length of s.
int str_len(const char* s);
// Appends src to dst, a buffer of cap bytes; stops at cap - 1 characters and
// always terminates (cap > 0). Returns dst.
char* str_cat(char* dst, int cap, const char* src);
// dst (cap bytes) becomes a followed by b, cut at cap - 1 characters; a and b
// may be dst itself. Returns dst.
char* str_join(char* dst, int cap, const char* a, const char* b);
// When n > 0 sets buf[0..n-1] to c and buf[n] to the terminator (n + 1 bytes);
// n <= 0 writes nothing. Returns buf.
char* str_fill(char* buf, int n, int c);
// Removes the first n characters of s in place (s becomes empty when n is at
// least its length; n <= 0 changes nothing). Returns s.
char* str_cut(char* s, int n);
// Returns the index of the first byte c in s, or -1; c = 0 gives -1.
int str_chr(int c, const char* s);
// Returns the index of the first occurrence of needle in hay, or -1; an empty
// needle gives -1.
int str_find(const char* needle, const char* hay);
// Returns the index in s of the first byte that occurs in set, or -1 (also
// for an empty set).
int str_anyof(const char* set, const char* s);
// Returns the length of the leading run of bytes of s whose unsigned value is
// greater than c.
int str_above(int c, const char* s);
// Removes trailing spaces and tabs in place. Returns s.
char* str_trim(char* s);
