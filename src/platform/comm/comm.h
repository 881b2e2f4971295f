// The comm kit: the serial line of COM1 and COM2 on Linux. An I/O thread
// stands in for the UART interrupt handler; it moves bytes between the device
// and the receive and transmit rings and does the flow control. The program
// reaches the line only through these routines, from its one main thread.
//
// Index
//   com_wire                          the device a port opens (instead of TALVORN_COMn)
//   com_speed                         a forced line speed (instead of its @SPEED)
//   com_open, com_close, com_exit     take a port, give it back, close all and end
//   com_setup                         speed, parity, stop bits, data bits
//   com_dtr, com_rts                  modem-control lines
//   com_arm, com_irq_off, com_irq_on  start, pause and resume the I/O thread's work
//   com_xonxoff, com_hwflow           flow control by XON/XOFF or by RTS/CTS
//   com_flush                         empty the rings
//   com_putc, com_puts, com_write     queue bytes for sending
//   com_write_wait                    queue bytes, then sleep; a typed key's write
//   com_getc, com_status              take a received byte, test the rings
//   com_read, com_unread              take a run of received bytes, give some back
//   com_break, com_delay              hold a break, wait clock ticks
//   com_errtext, com_device           what failed last and on which device
//   com_event, com_wake_fd            device loss reported once, the wake-up descriptor
//   com_mem_arrive, com_mem_sent      the far side of a mem: line (tests)
//   xm_send, xm_recv, xm_timing       XMODEM file transfer and its timing
//   com_list                          the serial ports of this machine (talvorn --list)
//
// Devices: port 0 opens TALVORN_COM1 (default /dev/ttyS0), port 1 TALVORN_COM2
// (default /dev/ttyS1). The value is a device path, optionally with @SPEED
// (/dev/ttyUSB0@115200 runs the line at that speed whatever com_setup asks;
// any speed from 50 to 4000000, also one such as 250000 that has no B
// constant),
// or pty:PATH: the kit creates a pseudo-terminal, keeps its master side and
// makes PATH a symbolic link to the other side for a peer program to open.
// A port on another machine, through a serial server such as ser2net, is
// socket://HOST:PORT (raw TCP: the server's settings hold) or
// rfc2217://HOST:PORT (Telnet with the COM-PORT-OPTION: com_setup, com_dtr,
// com_rts, com_hwflow, com_break and com_flush reach the server's port),
// HOST a name, an IPv4 address or [IPv6], with ?baud=SPEED as the forced
// speed of rfc2217://. The connect waits at most 3 seconds (-15); a server
// that closes or goes away is a lost device (-12) and is connected again
// about once a second, the settings sent again.
// mem:NAME is a line in memory for tests and fuzz targets, with no device
// and no I/O thread: the far side's bytes are handed in by com_mem_arrive
// and what the kit sends is taken by com_mem_sent, through the same rings,
// flow control and com_* routines as a device's bytes. It has no modem
// lines, its break reaches nobody, and it is never lost.
#pragma once

#include <cstdint>
#include <cstdio>

// Results of the com_* routines: 0 or one of these.
constexpr int kComOk = 0;
constexpr int kComBadPort = -2;    // port number out of range (0 and 1 only)
constexpr int kComInUse = -3;      // port already open, here or by another program
constexpr int kComBufSize = -4;    // a ring size below 2 (or above 65535)
constexpr int kComNoMem = -5;      // rings or thread could not be had
constexpr int kComNotOpen = -6;    // port not open
constexpr int kComBadArg = -7;     // argument out of range (speed, code, condition)
constexpr int kComRxEmpty = -8;    // com_getc: nothing received
constexpr int kComTxFull = -9;     // com_putc: transmit ring full, byte not queued
constexpr int kComNoDevice = -10;  // no such device (ENOENT, ENODEV, ENXIO)
constexpr int kComDenied = -11;    // permission denied (EACCES, EPERM)
constexpr int kComLost = -12;      // the device vanished (USB adapter pulled); reopen pending
constexpr int kComSysErr = -13;    // any other system failure; com_errtext names it
constexpr int kComNameLong = -14;  // a device or pty: link name longer than the kit takes
constexpr int kComNoServer = -15;  // a network port's server not reached: refused,
                                   // unreachable, name not found, timed out

constexpr int kComPorts = 2;

// The line speeds a forced speed (@SPEED, ?baud=, com_speed) may take; one
// outside the standard table goes to the device through termios2.
constexpr long kComMinBps = 50;
constexpr long kComMaxBps = 4000000;

// Sets the device that the next com_open of port opens ("pty:PATH", a path,
// "path@SPEED"); nullptr goes back to the wiring. -2 for a bad port, -14 for
// a value too long to keep (the wiring stays as it was), else 0.
int com_wire(int port, const char* device);
// Forces the line speed of the next com_open of port, over the @SPEED or
// ?baud= of its device value, as those do; 0 goes back to the value. -2 for
// a bad port, -7 for a speed outside kComMinBps..kComMaxBps, else 0. A raw
// TCP port (socket://), which carries no line settings, then fails to open
// with -7.
int com_speed(int port, long bps);

// Opens the port's device (exclusive: a UUCP lock file LCK..NAME in
// TALVORN_LOCKDIR, /run/lock or /var/lock, flock and TIOCEXCL; a live
// holder's lock file gives -3 naming it), puts it in raw
// mode at 9600 8N1 with the receiver on, allocates rings of rx_bufsz and
// tx_bufsz bytes and starts the I/O thread; registers the wake-up descriptor
// with pc_add_wake_fd. options: bit 0 receive, bit 1 transmit (the system
// passes 3). 0, or -2, -3, -4, -5, -7, -10, -11, -13, -15; on failure nothing is
// left open and com_errtext says why.
int com_open(int port, int options, int rx_bufsz, int tx_bufsz);
// Programs the line: baud 110..19200 (or 38400..4000000), parity 0 none,
// 1 odd, 2 even, 3 mark, 4 space, stop_bits 1 or 2, data_bits 5..8. Waits
// until the bytes already handed to the device are out (as the UART's holding
// register empties). A @SPEED on the device overrides baud. The settings are
// read back; a driver that refuses one gives -13. -7 for an unknown value
// (nothing changed), -6 not open.
int com_setup(int port, int baud, int parity, int stop_bits, int data_bits);
// Raise (1) or drop (0) DTR / RTS. Quietly nothing on a pseudo-terminal.
// 0, -6, -7. With hardware flow on, RTS also follows the receive ring.
int com_dtr(int port, int on);
int com_rts(int port, int on);
// Starts interrupt-driven work: discards what waits unread in the device and
// lets the thread move bytes. mask bit 0 receive, bit 1 transmit. 0, -6, -7.
int com_arm(int port, int mask);
// Software flow control: low and high marks in percent of the receive ring
// (a mark is rx_bufsz * pct / 100, at least 1), the XON and XOFF bytes.
// Replaces hardware flow. 0, -6, -7 (low below 0, high above 100, low not
// below high, XON equal to XOFF).
int com_xonxoff(int port, int low_pct, int high_pct, int xon, int xoff);
// Modem-line flow control: RTS dropped at the high mark, raised at the low
// mark (rts != 0); sending held while CTS is low (cts != 0). Replaces
// XON/XOFF. On a pseudo-terminal only the marks take effect. 0, -6, -7.
int com_hwflow(int port, int low_pct, int high_pct, int rts, int cts);
// Pause / resume moving bytes (mask bit 0 receive, bit 1 transmit); the rings
// keep their bytes and the kernel keeps what arrives meanwhile. 0, -6, -7.
int com_irq_off(int port, int mask);
int com_irq_on(int port, int mask);
// Empties the rings (which bit 0 receive, bit 1 transmit); queued bytes are
// lost. 0, -6, -7.
int com_flush(int port, int which);
// Stops the thread, drops what is queued, restores the device's settings,
// closes it (a pty:PATH link is removed) and frees the rings. 0, -2, -6.
int com_close(int port);
// Closes every open port and ends the program with exit status code through
// the emulated PC's exit path.
[[noreturn]] void com_exit(int code);

// Queues one byte (0..255). 0; -9 when the transmit ring is full, -12 while
// the device is lost (the byte is dropped, never sent elsewhere); -6, -7.
int com_putc(int port, int byte);
// Queues the bytes of text up to its terminator, then term if it is 0..255
// (-1 = none); stops at the first byte refused. Returns the count queued,
// or -2, -6, -7 (no text), -12 when nothing could be queued at all.
int com_puts(int port, const char* text, int term);
// Queues count bytes of buf, as many as fit. Returns the count queued, or
// -2, -6, -7, -12 as com_puts.
int com_write(int port, const void* buf, int count);
// com_write, then pc_wait(ms). When the bytes can go straight to the device
// they are written by the sleep itself (pc_write_wait), before the frame
// it owes: a typed key then reaches the far side of a pseudo-terminal sooner.
// Returns what com_write does.
int com_write_wait(int port, const void* buf, int count, int ms);
// The oldest received byte 0..255; -8 when the receive ring is empty, -6.
// Taking bytes below the low mark releases a remote held by flow control.
int com_getc(int port);
// Takes up to n received bytes (oldest first) into buf under one lock:
// returns the count taken (1..n), or what com_getc answers when there is
// nothing or no port (-8, -6, -2); -7 for no buffer or n below 1. While a
// remote held by flow control waits for the low mark, a run ends at the byte
// that releases it, as com_getc's bytes would.
int com_read(int port, uint8_t* buf, int n);
// Most bytes com_unread takes back at once.
constexpr int kComUnreadMax = 4096;
// Gives back n bytes that com_read took and the reader could not use yet:
// the next com_getc and com_read hand them out first, in order, ahead of
// everything else. 0; -7 (nothing taken back) for more than kComUnreadMax
// bytes or more than fit beside bytes given back before and not yet taken
// (after a com_read that took them all, kComUnreadMax always fit); -2, -6.
int com_unread(int port, const uint8_t* buf, int n);
// Conditions: 1 bytes in the receive ring, 2 receive ring empty (1/0),
// 3 receive ring full (1/0), 4 bytes in the transmit ring, 5 transmit ring
// empty: every queued byte handed to the device and the driver's queue sent
// (1/0; 1 while the device is lost), 6 transmit ring full
// (1/0), 7 modem lines (bit 4 CTS, 5 DSR, 6 RI, 7 DCD; 0 on a pty).
// -6 not open, -7 unknown condition.
int com_status(int port, int cond);
// The conditions of com_status.
constexpr int kStRxCount = 1;
constexpr int kStRxEmpty = 2;
constexpr int kStRxFull = 3;
constexpr int kStTxCount = 4;
constexpr int kStTxDone = 5;
constexpr int kStTxFull = 6;
constexpr int kStModem = 7;
// Holds the line in the break state for ticks BIOS clock ticks (sleeping),
// then releases it. 0, -6, -7 (ticks below 0), -12, -13.
int com_break(int port, int ticks);
// Sleeps until the BIOS tick count has changed ticks times; the first change
// can come at once. ticks <= 0 returns at once. Returns 0.
int com_delay(int ticks);

// The last failure of port as one line: the device and the system's reason,
// with a hint where there is one ("/dev/ttyS0: Permission denied (join the
// dialout group or set TALVORN_COM1)"). Empty when nothing failed.
const char* com_errtext(int port);
// The device path the port uses or would use (without @SPEED; for pty:PATH
// the link PATH). Empty for a bad port.
const char* com_device(int port);
// -12 once after the device vanished, 0 otherwise (and for a bad port). The
// kit meanwhile reopens the same path about once a second and carries on with
// the same settings when it is back; a pseudo-terminal's slave named directly
// (/dev/pts/N) stays lost, as its number soon belongs to another program.
int com_event(int port);
// The descriptor that becomes readable when bytes arrive in an empty receive
// ring or the device goes or comes back (not again while received bytes wait
// unread); registered with pc_add_wake_fd while a port is open, and cleared
// by pc_wait when it wakes on it, by com_status(port, 2) or com_getc finding
// the ring empty, and by com_delay. -1 before the first open.
int com_wake_fd();

// The far side of a mem: port. com_mem_arrive puts up to n bytes of buf in
// the receive ring as the I/O thread puts what it reads from a device (the
// remote's XON and XOFF acted on while software flow is on, the marks, the
// wake-up descriptor), as many as there is room for while receiving is
// armed and, after the ring filled up, only once reading has freed half of
// it again; returns that count. com_mem_sent takes up to n bytes that the
// kit sends into buf, as a device's write would: a flow byte of the kit's
// first, then the transmit ring's while nothing holds it (the remote's
// XOFF, a break, a stopped transmitter); returns that count. Both: -2, -6,
// -7 (no buffer, n below 0, not a mem: port).
int com_mem_arrive(int port, const void* buf, int n);
int com_mem_sent(int port, void* buf, int n);

// XMODEM. show gets one status line at each step; the key words in the BIOS
// keyboard buffer are watched: abort_key (its character byte, 27 for ESC) or
// Ctrl-Break (key word 0, left in the buffer for the main loop) ends the
// transfer with the abort report; other keys are discarded. File names in
// status texts are cut to 40 characters. Software flow control is set aside
// for a transfer (XON and XOFF bytes are data in blocks) and comes back after.
using XmShow = void (*)(const char*);

// XMODEM timing in milliseconds, and the retry limit (owned by the comm kit;
// the defaults are the published protocol's, tests shorten them).
struct XmTiming {
    int crc_ms;         // receiver: between 'C' requests for CRC-16 blocks
    int crc_tries;      // receiver: 'C' requests before asking with NAK (0: checksum only)
    int start_ms;       // receiver: between NAK requests to start
    int start_tries;    // receiver: NAK requests before giving up
    int block_ms;       // receiver: waiting for the next block
    int byte_ms;        // both: between bytes of a block, and for a second CAN
    int send_start_ms;  // sender: waiting for the receiver's first request
    int ack_ms;         // sender: waiting for the answer to a block or EOT
    int eot_ms;         // sender: silence after EOT that ends the transfer anyway
    int retries;        // both: failed tries of one block in a row before giving up
    int eot_quiet_ms;   // receiver: quiet after an EOT that makes it one alone (at
                        // least four characters' time at the line's speed, at most byte_ms)
    int cancel_ms;      // sender, aborting: waiting for the answer to the block on its
                        // way, so that the receiver reads the CANs as a header
};
extern XmTiming xm_timing;

// Results of xm_send / xm_recv: 0 or one of these.
constexpr int kXmOk = 0;
constexpr int kXmBadArg = 1;     // no file name, no status routine, bad port
constexpr int kXmNotOpen = 2;    // port not open
constexpr int kXmFile = 3;       // file not created (receive) or not found (send)
constexpr int kXmWrite = 4;      // write error on the received file
constexpr int kXmClose = 5;      // close error on the file
constexpr int kXmProtocol = 6;   // protocol error, cancelled by the remote
constexpr int kXmTimeout = 7;    // the remote stopped answering
constexpr int kXmRetries = 8;    // too many retries of a block
constexpr int kXmCarrier = 9;    // the device was lost during the transfer
constexpr int kXmAbort = 10;     // the operator pressed the abort key
constexpr int kXmOverflow = 11;  // transmit ring would not take a block
constexpr int kXmCancel = 12;    // the sender gave up with CAN CAN

// Receives fname (binary) from the remote: asks with 'C' for CRC-16 first,
// then NAK for the checksum variant (what waited in the receive ring before
// is dropped); takes 128- and 1024-byte blocks and writes each block whole,
// through dos_rx_open: an existing fname is replaced only by a receive that
// ends well with at least one block. After a bad or missing header the line
// is let fall quiet before the block is asked for again. An EOT counts only
// alone on a quiet line: the first is answered with NAK, a second lone one
// after that NAK with ACK. Noise, blocks sent again and block 0 count as
// failed tries like bad blocks; after xm_timing.retries in a row the remote
// is cancelled. CAN CAN ends the receive at once (kXmCancel): in place of a
// header, or as the last bytes of a block cut short or of what the line
// brought before it fell quiet. 0 when the remote ended with EOT; else a
// kXm* code, and the blocks that came stay in fname's .part file.
int xm_recv(int port, const char* fname, XmShow show, int abort_key);
// Sends fname (binary) in 128-byte blocks, the last one filled up with zero
// bytes, then EOT. On the abort key it first waits (xm_timing.cancel_ms at
// most) for the answer to a block or EOT still on its way, as a receiver
// takes CANs for data inside a block and may empty its input after an
// answer, then cancels. Answers a receiver's 'C' with CRC-16 blocks, a NAK with
// checksum blocks. blocks > 0 is announced in the first status line. 0 when
// every block was acknowledged and the receiver acknowledged the EOT (or,
// after the EOT was repeated, stayed silent for xm_timing.eot_ms: a receiver
// that has ended may drop its last ACK); bytes other than ACK, NAK and CAN
// after the EOT are no answer, and stay in the receive ring for the terminal
// (the first 256). Else a kXm* code, the receiver cancelled.
int xm_send(int port, const char* fname, int32_t blocks, XmShow show, int abort_key);

// Writes the serial ports that sys_root/class/tty lists (those with a device
// behind them, but no serial-core port that has no UART: type 0) to out, one
// a line in name order: dev_root/NAME, each dev_root/serial/by-id/ link to
// it in brackets, the USB device's VID:PID, manufacturer, product and
// "serial NUMBER", "driver NAME", and "in use by PROGRAM (PID N)" for a live
// UUCP lock file of NAME or of a by-id name, or for a flock or fcntl lock on
// the device in /proc/locks; control bytes are shown as '?'. "no serial
// ports found" when there are none. Opens no device and removes no stale
// lock file. 0; -13 with one line on err when sys_root/class/tty cannot be
// read or out cannot be written.
int com_list(const char* sys_root, const char* dev_root, FILE* out, FILE* err);
