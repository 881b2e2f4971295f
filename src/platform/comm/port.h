// The comm kit's inside: the port records shared by the main thread and the
// I/O thread, the ring buffers and the device layer. Not for other layers.
//
// Index
//   Ring, ring_alloc, ring_free, ring_put, ring_unput, ring_take, ring_read, ring_room,
//   ring_span, ring_drop
//                                     fixed byte rings
//   Port, com_ports                   the two port records (owned by the comm kit)
//   port_of                           a port record by number, or the failure code
//   dev_parse, dev_open, dev_close    device spec, opening with exclusive access
//   dev_put, dev_apply, dev_raw, dev_speed, dev_speed_any   termios staging, applying and
//                                     reading back
//   dev_lines, dev_mline              modem-control lines (quiet on a pty)
//   dev_fail                          errno -> result code, errtext filled
//   io_start, io_stop, io_kick        the I/O thread
//   io_direct, io_pull_fd, io_pull    the main thread reading the device itself
//   fd_lend, fd_return                the device's descriptor used outside the lock
//   io_take_in                        received bytes into the receive ring
//   wake_init, wake_post, wake_drain, wake_take  the wake-up descriptor
//   flow_park, flow_unpark, flow_high, flow_low, flow_termios   flow-control steps
//   port_lost, port_overruns, port_bps      what the XMODEM layer looks at
#pragma once

#include <termios.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/comm/comm.h"
#include "platform/comm/net.h"

constexpr int kDevLen = 256;
constexpr int kSpecLen = 4096 + 16;  // a wired value whole: "pty:" and "@SPEED" around a path
constexpr int kErrLen = 1024;
// The take-ahead batch of com_getc, and room for what com_unread gives back.
constexpr int kGetcBatch = 32;
constexpr int kRxBatchCap = kGetcBatch + kComUnreadMax;

struct Ring {
    uint8_t* buf = nullptr;
    uint32_t size = 0;
    uint32_t head = 0;  // index of the oldest byte
    uint32_t count = 0;
};

// Allocates size bytes; false (and nothing held) when memory is short.
bool ring_alloc(Ring& r, uint32_t size);
void ring_free(Ring& r);
// Appends b; false when the ring is full (nothing changed).
bool ring_put(Ring& r, uint8_t b);
// Appends as many of the n bytes of src as fit; returns that count.
uint32_t ring_write(Ring& r, const uint8_t* src, uint32_t n);
// Puts b in front of the oldest byte; false when the ring is full.
bool ring_unput(Ring& r, uint8_t b);
// Takes the oldest byte into *b; false when empty.
bool ring_take(Ring& r, uint8_t* b);
// Takes up to n of the oldest bytes into dst; returns that count.
uint32_t ring_read(Ring& r, uint8_t* dst, uint32_t n);
inline uint32_t ring_room(const Ring& r) {
    return r.size - r.count;
}
// A flood is read in large pieces: a read, a lock and a wake-up each.
constexpr uint32_t kReadChunk = 4096;
// Free bytes a filled receive ring must have before the thread reads again:
// half the ring, at most one read's piece, at least one byte. Fewer would
// have the two threads wake each other for every few hundred bytes of a
// flood.
inline uint32_t rx_resume(const Ring& r) {
    uint32_t q = r.size / 2;
    if (q > kReadChunk) q = kReadChunk;
    return q > 0 ? q : 1;
}
// The longest run of queued bytes starting at the oldest, for one write().
uint32_t ring_span(const Ring& r);
// Drops the n oldest bytes (after a write took them).
void ring_drop(Ring& r, uint32_t n);

enum Flow { kFlowNone, kFlowXon, kFlowHw };

// One serial port, its fields grouped by owner. While the I/O thread is
// stopped (before io_start, after io_stop) the main thread owns them all and
// needs no lock; the rules below hold while it runs.
struct Port {
    // Settings: written by the main thread only while the I/O thread is
    // stopped (com_open, com_device); both threads read them freely.
    char dev[kDevLen] = "";  // device path (for pty: the link PATH)
    bool is_pty = false;
    bool no_reopen = false;  // the device is a pty slave named directly: once
                             // gone its number is soon another program's
    long speed_force = 0;    // @SPEED, ?baud= or com_speed, 0 = none
    bool mem = false;        // mem: a line in memory, no device (fd -1) and no
                             // I/O thread; com_mem_arrive and com_mem_sent are its
                             // far side
    int kick[2] = {-1, -1};  // pipe: wakes the thread from poll()

    // The main thread's alone: the I/O thread never touches these.
    bool open = false;
    int options = 0;                // com_open options: bit 0 receive, bit 1 transmit
    char wired[kSpecLen] = "";      // com_wire override; "" = the wiring
    long speed_wired = 0;           // com_speed override; 0 = the value's
    char pts[kDevLen] = "";         // pty: the other side's name
    bool on_pts = false;            // the device is a pty slave: no wire, so the kit
                                    // does XON/XOFF itself
    int slave_fd = -1;              // pty: kept open so the master never sees a hang-up
    int token_fd = -1;              // pty: the claim, a lock file beside the link held
                                    // while the link is served (another kit sees it)
    char token[kDevLen + 16] = "";  // pty: the lock file's name
    termios saved{};                // the device's settings before we took it
    bool have_saved = false;
    int flow_parked = -1;  // flow kind set aside by flow_park, -1 none
    // Bytes com_getc took from the receive ring in one go and has not handed
    // out yet, and bytes com_unread gave back, so that a flood costs one lock
    // per batch.
    uint8_t rx_batch[kRxBatchCap] = {};
    int rx_batch_n = 0, rx_batch_at = 0;
    std::thread th;

    // Atomic: written by the main thread, read by the I/O thread. How many
    // bytes of the batch are left, so that the ring and the batch together
    // never hold more than the ring's size and the flow-control marks count
    // them both.
    std::atomic<uint32_t> rx_ahead{0};

    // The I/O thread's: only it writes these, and under mu; it reads them
    // without the lock, the main thread only under mu. So a descriptor
    // number read from fd under mu stays this port's only while mu is held,
    // or while it is lent (fd_lend).
    int fd = -1;               // device, or pty master; -1 while lost
    uint32_t fd_gen = 0;       // bumped whenever fd is closed or replaced
    bool lost = false;         // device vanished, reopen pending
    uint32_t direct_seen = 0;  // direct_gen, echoed once the thread saw it

    // Under mu: either thread reads or writes these only while holding it.
    std::mutex mu;
    termios want{};           // the settings in force; applied again after a reopen
    int mlines = 0;           // wanted TIOCM_DTR | TIOCM_RTS
    Ring rx, tx;              // their buffers and sizes are settings
    uint32_t tx_gen = 0;      // bumped when the transmit ring is emptied by force
    bool rx_on = false;       // com_arm / com_irq_on
    bool rx_stalled = false;  // the receive ring filled up: the thread reads again
                              // only once rx_resume() bytes are free, so that a
                              // flood costs a read per chunk, not per byte taken
    bool tx_on = false;
    bool brk = false;      // a break is held: nothing is written
    int flow = kFlowNone;  // Flow
    uint32_t lo_mark = 1, hi_mark = 1;
    uint8_t xon = 17, xoff = 19;
    bool cts_hold = false;    // hardware flow: hold sending while CTS is low
    bool rts_follow = false;  // hardware flow: RTS follows the receive ring
    bool held = false;        // the remote sent XOFF
    bool xoff_sent = false;   // we sent XOFF and owe an XON
    bool rts_low = false;     // we dropped RTS for flow control
    int ctl_out = -1;         // control byte to send ahead of the ring, -1 none
    bool event = false;       // loss not yet reported by com_event
    bool stop = false;        // asks the thread to end
    // While set, the main thread reads the device itself (a transfer waiting
    // for each block) and the thread leaves it alone; the thread echoes
    // direct_gen into direct_seen once it has seen the change.
    bool rx_direct = false;
    uint32_t direct_gen = 0;
    std::condition_variable direct_cv;
    // The main thread uses fd outside the lock (fd_lend): a loss meanwhile
    // parks the number in fd_retired instead of closing it.
    bool fd_lent = false;
    int fd_retired = -1;
    char err[kErrLen] = "";  // last failure, one line
    NetPort net;             // a network port's connection (kind kNetNone: a device);
                             // its kind and addr are settings
};

extern Port com_ports[2];

// The port record for port, or nullptr with *rc set to -2 (bad number) or
// -6 (not open, when must_be_open).
// Bytes received and not yet handed to the program (the ring and the batch
// taken ahead), and the room left for more; under mu.
inline uint32_t rx_held(const Port& p) {
    return p.rx.count + p.rx_ahead.load(std::memory_order_relaxed);
}
inline uint32_t rx_room(const Port& p) {
    uint32_t held = rx_held(p);
    return held < p.rx.size ? p.rx.size - held : 0;
}

Port* port_of(int port, bool must_be_open, int* rc);

// Splits a device value into path and @SPEED; pty:PATH marks a pseudo-terminal.
// kComOk; kComBadArg when the speed is outside kComMinBps..kComMaxBps, kComNameLong
// when the path does not fit dev (err filled, dev left empty).
int dev_parse(Port& p, const char* spec);
// Opens the device of p (path or new pty) with exclusive access and saves its
// settings. 0 or a negative result with p.err filled; nothing left open.
int dev_open(Port& p);
// Reopens a lost device at the same path; 0 or a negative result.
int dev_reopen(Port& p, int* fd);
// Restores the saved settings and closes everything dev_open opened.
void dev_close(Port& p);
// Raw mode, receiver on, modem status ignored, 9600 8N1.
void dev_raw(termios& t);
// The termios speed for bits per second, or B0 when there is none; and back
// (0 for none).
speed_t dev_speed(long bps);
long dev_bps(speed_t code);
// As dev_speed, and kSpeedOther (BOTHER) for any other speed from kComMinBps to
// kComMaxBps: dev_put and dev_apply then set p.speed_force through termios2.
speed_t dev_speed_any(long bps);
// The data bits (5 to 8) of a termios c_cflag.
int dev_size_bits(tcflag_t cflag);
// Applies t to fd as far as the device can hold it, without reading back;
// tcsetattr's result.
int dev_put(Port& p, int fd, const termios& t);
// Applies t to fd and reads it back; 0, or -13 with p.err naming what the
// driver would not take.
int dev_apply(Port& p, int fd, const termios& t);
// Sets the modem-control lines in bits (TIOCM_DTR | TIOCM_RTS) on fd;
// a pty has none, which is not an error.
void dev_lines(int fd, int bits);
// Raises (on) or drops one modem-control line.
void dev_mline(int fd, int bit, bool on);
// Maps errno err to a result code and writes "what: reason (hint)" to p.err.
int dev_fail(Port& p, const char* what, int err);

// Starts the I/O thread of p; -5 when it cannot be had.
// Milliseconds of the monotonic clock, for the kit's own deadlines; safe
// from any thread (the PC's clock is set up by the main thread).
int64_t kit_ms();
int io_start(Port& p);
// Stops and joins it; the rings stay.
void io_stop(Port& p);
// Wakes the thread so that it looks at the rings and flags again.
void io_kick(Port& p);
// Main thread: from on, reads the device itself with io_pull, the thread
// leaving it alone (it has stopped reading when this returns); off gives it
// back. A network port stays with the thread.
void io_direct(Port& p, bool on);
// Under mu, main thread: lends fd for one use outside the lock (-1 when
// lost), *gen set to its generation. Until fd_return a loss does not close
// the number, so it cannot become another file's meanwhile.
int fd_lend(Port& p, uint32_t* gen);
// Under mu: ends the loan, closing the number if the device was lost
// meanwhile; true when fd is still the one lent at gen.
bool fd_return(Port& p, uint32_t gen);
// The descriptor io_pull reads, -1 when the thread reads (or the device is lost).
int io_pull_fd(Port& p);
// Reads what the device holds into the receive ring, as the thread would:
// the count, 0 when none came, -1 when it failed or hung up, which ends the
// direct reading (the thread then finds what happened).
int io_pull(Port& p);
// Puts n bytes read from the device into the receive ring, as the thread
// does (XON and XOFF consumed, marks, wake-up); at most rx_room(p) bytes.
void io_take_in(Port& p, const uint8_t* buf, uint32_t n);

// The one wake-up descriptor of the kit (an eventfd). wake_init creates it
// once (false when it cannot). wake_post marks it readable (I/O thread);
// wake_drain clears it (main thread; pc_wait also does) and is cheap when
// nothing was posted.
bool wake_init();
void wake_post();
void wake_drain();
// pc_wait's read of the descriptor it found readable.
void wake_take();
int wake_fd();

// Sets software flow control aside for a binary transfer (XON and XOFF are
// data then) and puts it back; hardware flow stays. Under p.mu.
void flow_park(Port& p);
void flow_unpark(Port& p);
// After the receive ring grew: XOFF or RTS drop at the high mark. Under p.mu;
// true when RTS must be dropped (the caller does it outside the lock).
bool flow_high(Port& p);
// After the receive ring shrank: XON owed below the low mark, RTS raised at
// it. Under p.mu; true when the thread must be kicked to send.
bool flow_low(Port& p);
// Applies the flow bits of p.want (IXON, CRTSCTS) to the device. Under p.mu.
void flow_termios(Port& p);

// True while the device of port has vanished.
bool port_lost(int port);
// The count of receive overruns the driver has seen on port (0 on a pty).
uint32_t port_overruns(int port);
// The line's speed in bits per second (0 when it has none, or not open).
long port_bps(int port);
