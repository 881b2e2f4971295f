// The terminal's line side: everything between the keyboard, the screen and
// the serial line. Port control, the receive path with its character display,
// the transmit path with its local echo, the recall buffer of past lines, and
// the macro and log pieces the other two lean on.
//
// Index
//   port_ctl, port_err                    open, re-program and close the port
//   port_gone                             a lost device reported
//   rx_line, rx_cnt                       the line being received (alerts test it)
//   displ_run, displ_rx                   received bytes, a run or one: wrap, display, log, alerts
//   rx_poll, rx_take                      the receive step: a waiting run to displ_run
//   disp_mode, disp_set                   the display modes: ANSI, UTF-8, hex
//   rx_replying                           1 while the alert-2 reply plays
//   rx_sent, rx_forget                    the reply's bytes, whose echo never fires it
//   prt_ch                                one character into a window: editing keys, scroll
//   tx_line, tx_cnt                       the line being typed in line mode
//   send_tx                               one typed character by the split-screen mode
//   send_key                              the same for a key typed at the keyboard
//   tx_send, tx_watch, tx_fault           bytes to the line; what a play's line refused
//   tx_drain                              waits until the line has taken what is queued
//   rc_mf, rc_line, rc_cnt                the recall buffer and the recall line
//   add_line, rc_flush                    a line into a memory file; rc_line into rc_mf
//   do_recall, rc_view                    the recall window and its keys
//   line_reset                            empties rx_line, tx_line and rc_line
//   mac_buf, find_mac, play_mac, td_stamp the macro play buffer, lookup, player, stamp
//   mac_poll                              the player's receive poll
//   mac_seen, seen_clear, seen_add        what the player's receive poll has shown
//   log_fp, disk_lg, prt_lg, prt_rxch     the disk log and the printer log
//   lg_putc, lg_puts, lg_write            one byte, a string or a run into the disk log
//
// Every routine runs in the one main thread and reaches the port only through
// the comm kit, always on cfg.port. Fixed buffers keep their capacities; every
// write into them is bounded and each keeps a terminator after its last
// character.
#pragma once

#include <cstdint>

#include "platform/pc/pc.h"
#include "platform/window/window.h"
#include "term/term.h"

// ---------------------------------------------------------------- port control

// Operations of port_ctl.
constexpr int kPortOpen = 1;
constexpr int kPortReset = 2;
constexpr int kPortClose = 3;

// Open: com_open (options 3, cfg.rx_bufsz, cfg.tx_bufsz), com_setup with the
// line settings, DTR and RTS up, com_arm, then XON/XOFF (cfg.xflow 1) or
// RTS/CTS flow at the 30 % and 70 % marks. Reset: the same on the open port
// between com_irq_off and com_irq_on. Close: com_flush, com_close. Any other
// operation does nothing. Returns 0 done, or 1 after a refusal of the kit,
// when the comm-port error window (kind 4, the kit's code, honouring
// cfg.mac_err) has been shown; nothing is undone then (a port com_open took
// stays open), and port_err holds the code.
int port_ctl(int op);
// A lost device that com_event has not reported yet: shows the comm-port
// error window (kind 4, -12, honouring cfg.mac_err) and returns 1; else 0.
// The report is given once, by whoever asks first.
int port_gone();
// The comm kit's code of the last port_ctl that failed, 0 until one does
// (owned by port control). com_errtext(cfg.port) says what failed, when the
// kit knows.
extern int port_err;

// ---------------------------------------------------------------- receive path

constexpr int kRxLineCap = 250;  // bytes of rx_line, plus the terminator
constexpr int kRxLineMax = 200;  // characters it takes; later ones are not stored

// The current received line: every character shown since the last line end
// and the carriage return that ended it, when there was room (owned by the
// receive path). Emptied (all zero, count 0) after every line end.
extern char rx_line[kRxLineCap + 1];
extern int16_t rx_cnt;

// prt_ch's modes: the echo of typed characters passes cfg.split_mode, so
// its modes are the split modes.
constexpr int kPrtChar = kSplitChar;
constexpr int kPrtLine = kSplitLine;
constexpr int kPrtBuf = kSplitBuf;
constexpr int kPrtRx = 6;  // received characters

// The one way received bytes are shown: the n bytes of s (each read as
// signed 8 bits: 80h..FFh are -128..-1) on their way to the receive window
// rx; tx is the transmit window. Does nothing while the screen is blanked
// (scr_shown 0) and for bytes below 8 and line feeds. Otherwise, byte after
// byte: word wrap at cfg.wrap_col (a space becomes a carriage return), the
// byte into rx_line (up to 200), prt_ch(rx, c, 6), the disk log, and at a
// carriage return a line feed to the disk log, the three alerts tested on
// rx_line in order (alert 1 window, alert 2 tones and its reply macro,
// alert 3 tones) and rx_line emptied. Printable characters go into the
// window's cells a row span at a time, as prt_ch would leave them, so a run
// leaves everything as its bytes handed in one at a time would. The
// hardware cursor ends in the active window. It stops before a byte whose
// line end would raise an alert, since an alert's reply reads the line and
// must find what follows there: the caller puts what follows back
// (com_unread, as rx_take does) and hands that byte to displ_rx. Returns
// the count handled: n (also while blanked), or the index of that byte; 0
// when n is not positive.
int displ_run(const uint8_t* s, int n, WINDOW* tx, WINDOW* rx);
// displ_run of the one byte c (read as signed 8 bits, as above), except
// that its line end raises its alerts instead of stopping. Returns 0.
int displ_rx(int c, WINDOW* tx, WINDOW* rx);
// The display modes (owned by the receive path; 0, the default display,
// unless start-up sets one with disp_set). kDispAnsi: the receive window is
// drawn by the ANSI machine (ansi_feed): colours and cursor moves act, the
// sequences are not shown, and the machine's plain text goes to rx_line, the
// recall line (the text up to each carriage return; cursor moves do not
// touch it) and the alerts, without word wrap (the machine wraps at the
// window's edge). kDispUtf8: the bytes are UTF-8, decoded to code page bytes
// (utf8_feed) before the display, the code page glyphs from 80h up shown.
// kDispHex: the receive window shows every byte as the hex view (hex_feed),
// nothing acted on; the line side (rx_line, the recall line, the alerts)
// sees the bytes as the default display would, without word wrap. It does
// not combine with the other two (the command line refuses that).
// In every mode the disk log has the bytes as received and nothing more.
constexpr int kDispAnsi = 1;
constexpr int kDispUtf8 = 2;
constexpr int kDispHex = 4;
extern int disp_mode;
// Sets disp_mode and starts its decoders afresh. In the UTF-8 display the
// window kit's text files (the recall buffer's, a window's copy) are
// written in UTF-8 (wn_file_form), as the printer copy of a window is.
void disp_set(int mode);
// Most bytes one receive step takes: a whole read of the I/O thread, and
// no more than the kit takes back after an alert's line end.
constexpr int kRxRun = 4096;
// The main loop's receive step: takes what the receive ring holds, up to
// kRxRun bytes (com_read), and hands it to displ_run; with print (the main
// loop's printer log) each byte then goes to prt_rxch too, in order, byte
// by byte. At a byte displ_run stops at, the bytes after it go back to the
// ring (com_unread) and the byte goes through displ_rx, so the alert's reply
// takes what follows from the line. Returns the count of bytes taken and
// handled, -1 when nothing was waiting (or the port is not open), or -2 when
// the read failed otherwise (the receive error window, kind 5 with the
// kit's value, has been shown unless cfg.mac_err is 1; nothing was passed
// on).
int rx_take(WINDOW* tx, WINDOW* rx, int print);
// The receive step of the macro player, a byte at a time: when the receive
// ring holds a byte, takes it (com_getc) and hands it to displ_rx. Returns
// the byte 0..255 taken, -1 or -2 as rx_take.
int rx_poll(WINDOW* tx, WINDOW* rx);
// 1 while displ_rx plays the alert-2 reply (owned by the receive path). A
// line ending inside the reply does not start it inside itself: a line that
// would fire it meanwhile is answered once the reply is over.
extern int16_t rx_replying;
// The reply's echo: a remote that echoes sends the reply's own text back,
// and where the reply holds the alert-2 text that must not fire it again.
// So the bytes queued while the reply plays are noted (rx_sent; what the
// receive path never shows, bytes below 8 and from 80h up, line feeds, and
// XON and XOFF under software flow, left out). While the bytes received
// since the reply began match them from their start, alert 2 is not found
// within them; the first byte that differs, or the whole echo come back
// once the reply is over, ends the watch, and matching goes on as ever
// (when a byte differs before the echo is whole, on the whole line). The
// replies of a watch still going on are one text to match. rx_forget ends
// the watch and forgets replies owed.
void rx_sent(const uint8_t* b, int n);
void rx_forget();

// Writes character c (0..255, or a negative key code) into window w in mode
// (6 received, 1 character, 2 line, 3 buffer): a carriage return hands
// rc_line to the recall buffer and starts a new row; backspace, tab and
// Shift-Tab (mode 3), the cursor keys, Home and End (mode 3) and Ctrl-Home
// (clear) move the cursor; any other byte goes into rc_line and is written
// (mode 6: in cfg.hilite_attr while cfg.rx_hilite is 1, else only from 32
// up). A row written past the bottom scrolls the window up and hands rc_line
// over. Other negative codes do nothing. Only Ctrl-Home moves the hardware
// cursor.
void prt_ch(WINDOW* w, int c, int mode);

// ---------------------------------------------------------------- transmit path

constexpr int kTxLineCap = 260;  // characters of tx_line, plus the terminator

// The line being assembled in line mode (owned by the transmit path); it
// survives switches of the split and its mode and goes out at the next
// carriage return typed in line mode.
extern char tx_line[kTxLineCap + 1];
extern int16_t tx_cnt;

// One typed character or key code c. Word wrap first (a space beyond
// cfg.wrap_col in the echo window becomes a carriage return). Not split: sent
// at once, echoed in rx unless cfg.no_echo, logged (CR then LF), a line feed
// sent after a CR when cfg.lf_after_cr; Ctrl-Home only clears rx. Split by
// cfg.split_mode: 1 sent at once and echoed in tx; 2 collected into tx_line
// and sent whole at the carriage return (a character that would go past 260
// is refused with the short beep, never stored); 3 tx is an editor whose rows
// Alt-S sends. Everything goes out through tx_send: bytes that do not fit the
// transmit ring are lost, unless a play watches them. Returns 0.
int send_tx(int c, WINDOW* tx, WINDOW* rx);
// What the line took of a play (owned by the transmit path). While
// tx_watch is 1 (the macro player sets it for its play) a send that finds
// the transmit ring full waits for room instead of dropping the bytes: a
// tick at a time, showing what arrives (mac_poll), until the ring takes
// them, ESC is pressed (taken) or a Ctrl-Break waits (left for the main
// loop), either first in the keyboard buffer, or the line has taken nothing
// for tx_stall_secs seconds. The first
// failure is kept in tx_fault: the kit's negative code of a byte refused
// (-9 for that stall, -12 for a lost device, ...), or kTxCut for ESC or
// Ctrl-Break; once it is set nothing more is sent until it is cleared.
extern int16_t tx_watch;
extern int tx_fault;
extern int tx_stall_secs;
constexpr int kTxCut = 1;
// Waits, as a watched send waits for room, until the line has taken every
// byte queued (com_status 5; a lost device holds none). 0, or kTxCut for ESC
// or Ctrl-Break, or -9 when the transmit ring held bytes and the line took
// none of them for tx_stall_secs.
int tx_drain();
// Queues the n bytes of buf on cfg.port, in order. Unwatched, what the ring
// cannot take now is lost, as the kit's send routines lose it; watched, as
// said above. The bytes queued during the alert-2 reply are noted for its
// echo (rx_sent).
void tx_send(const void* buf, int n);
// send_tx for a key typed at the keyboard: where the byte goes out at once,
// the program sleeps after sending it (until the next event, at most 1 ms,
// and not while more keys wait) before it echoes and logs it, so that the
// line gets the byte without waiting for that work.
int send_key(int c, WINDOW* tx, WINDOW* rx);

// ---------------------------------------------------------------- recall buffer

constexpr int kRcWidth = 80;     // characters of a recall line in rc_mf
constexpr int kRcLineCap = 260;  // characters of rc_line, plus the terminator

// The recall buffer: created by start-up with mf_def(nullptr,
// cfg.recall_lines, 80) and attached to the recall window; nullptr before
// (owned by the recall buffer; start-up stores it here).
extern MFILE* rc_mf;
// The recall line being assembled by prt_ch from what it writes, for both
// windows; characters past 260 are dropped (owned by the recall buffer).
extern char rc_line[kRcLineCap + 1];
extern int16_t rc_cnt;

// Appends text (cut at 80 characters) as the last line of mf, dropping the
// oldest line when mf is full. Returns 1 stored, 0 when it could not be (no
// memory file, no memory): the line is lost and mf is as it was.
int add_line(const char* text, MFILE* mf);
// Hands rc_line to rc_mf (add_line) and empties it (all zero, count 0).
void rc_flush();
// The recall window over rc_mf (level-1 F9): titled, the view on the newest
// 20 lines, rc_view until ESC, then the screen underneath is back.
void do_recall();
// Shows mf in window w and serves the recall keys until exit_key: F1 appends
// mf to recall.tlr (failures are not reported), F7 empties mf and the window,
// the scroll keys move the view; a Ctrl-Break ends the view and stays in the
// keyboard buffer. Removes w before returning.
void rc_view(int exit_key, WINDOW* w, MFILE* mf);

// The main loop's start: empties rx_line, tx_line and rc_line (all zero,
// counts 0) and forgets the alert-2 reply's echo (rx_forget).
void line_reset();

// ---------------------------------------------------------------- macros

constexpr int kMacBufCap = 98;  // characters of mac_buf, plus the terminator

// Macro lookup codes of the slots that are not key codes.
constexpr int kMacStart = 1;
constexpr int kMacExit = 2;
constexpr int kMacLev3 = 3;    // 3..11: level-3 F1..F9
constexpr int kMacReply = 96;  // the alert-2 reply
constexpr int kMacSpare1 = 97;
constexpr int kMacSpare2 = 98;
constexpr int kMacLine = 99;  // the one-line macro of Alt-R / Alt-P

// The macro play buffer (owned by the macro player): the last text looked up
// or read from a macro file.
extern char mac_buf[kMacBufCap + 1];

// Zeroes mac_buf, then copies the text of code's slot into it (cut to 98):
// 1 start, 2 exit, 3..11 level-3 F1..F9, 96 alert-2 reply, 97 and 98 the
// spare slots, 99 line_macro, -84..-93 Shift-, -94..-103 Ctrl-, -104..-113
// Alt-F1..F10. Any other code leaves it empty. Returns 0.
int find_mac(int code);
// Plays a copy of mac_buf in the escape language: "\\" ends it; ^1, ^3 and
// "^" with A..Z send 00h, 1Bh, 01h..1Ah straight to the port; ^2 a break of
// cfg.brk_len ticks; ^4 and a figure 1..9 pause that many seconds (18 ticks
// each); other "^" pairs are skipped; "~" pauses 5 ticks; "|" types a
// carriage return; 20h..7Fh are typed through send_tx(c, &tx_wn, &rx_wn);
// other bytes are ignored. After every step the receive ring is drained
// into displ_rx (not the printer log) and each byte noted in mac_seen. arg
// other than 1: mac_busy is 1 ("WAIT") while it plays and back as it was
// after. Pauses sleep. The play's sends are watched (tx_watch): a full
// transmit ring is waited for, and ESC or a Ctrl-Break then ends the play;
// after the first byte the line refuses (the break escape's failure counts)
// the play goes on without sending anything more. Ends with a wait of one
// tick. Returns 0 when every byte was
// queued, else tx_fault as the play left it (kTxCut, or the kit's code); a
// play inside a play (the alert-2 reply) shares the outer one's watch.
int play_mac(int arg);
// The player's receive poll: what the receive ring holds goes to displ_rx
// (rx_poll) and is noted in mac_seen.
void mac_poll();

constexpr int kSeenMax = 80;  // characters mac_seen keeps, the newest

// Every byte the player's receive poll has taken since seen_clear, the
// newest 80 kept, a terminator after them (owned by the macro player). A
// macro file's wait starts from it: an answer shown while the line before
// the wait was played must still count for the wait, however fast the
// station is.
extern char mac_seen[kSeenMax + 1];
extern int16_t seen_cnt;
// Empties mac_seen (all zero, count 0).
void seen_clear();
// Appends byte b (0..255) to mac_seen, dropping the oldest when it is full.
void seen_add(int b);
// The time/date stamp (level-1 F4): cfg.stamp_text and the clock by
// cfg.stamp_fmt, sent with a carriage return only (stamp_mode 1: one line,
// text, two spaces, date; 2: text and date as two lines; other modes
// nothing), written into w from its cursor and added to the recall buffer
// directly. Not echoed, logged or printed. Date text cut to 70 characters,
// the line to 78.
void td_stamp(WINDOW* w);

// ---------------------------------------------------------------- logs

// The open disk-log file while cfg.disk_log is 1, else nullptr (owned by the
// logs). Written in binary mode, one byte or one string at a time.
extern DFile* log_fp;

// Switches the disk log. On: asks "Log Name, 'CR' defaults:" at row 10,
// column 5 with cfg.log_dir + "TALVORN.LOG" in a field of 40 (79 when the
// default needs more); ESC keeps the default; opens it in binary, appending
// (cfg.log_mode 0) or new (1); a file that will not open shows the file
// error window (kind 1, honouring cfg.mac_err) and the log stays off. Off:
// flushed and closed (a failed write shows the file error window). The
// status field follows.
void disk_lg();
// Switches the printer log. On: the codes of cfg.prt_on other than 999 to
// the printer, prt_log 1. Off: the first code of cfg.prt_off (unless 999)
// is written through; a printer that fails shows the printer error window
// (kind 2, -1, honouring cfg.mac_err) and the log stays on. Otherwise the
// other codes, the stream flushed and closed, prt_log 0. The status field
// follows.
void prt_lg();
// One received byte b to the printer log, and a line feed after a carriage
// return when cfg.lf_after_cr. Write results are not looked at.
void prt_rxch(int b);
// While cfg.disk_log is non-zero and log_fp is open, write the low byte of c
// / the text s / the n bytes of s to log_fp. Every CR and LF is flushed to
// the disk at once (lg_write is for runs without them). When
// wiring_log_time() was true as disk_lg switched the log on, the first byte
// of the log and each byte after a line feed is preceded by the local time
// it is written at ("2027-01-04T09:21:07.123 "). A write that fails (a
// full disk) switches the log off (file closed, disk_log 0, status field)
// and shows the file error window once.
void lg_putc(int c);
void lg_puts(const char* s);
void lg_write(const uint8_t* s, int n);
