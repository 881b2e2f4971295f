// XMODEM inside the comm kit: frames, the two directions as protocol
// machines (pure, for tests and fuzzing), and the edge that drives them over
// a port. Not for other layers.
//
// Index
//   xm_sum, xm_crc                    the two check values
//   xm_build, xm_check, xm_body_len   a block's frame, built and checked
//   xm_can_tail                       CAN CAN at the end of what came: the remote gave up
//   XmEvent, XmAct, XmOut             what goes into a machine and what comes out
//   XmRecv, xr_start, xr_step         the receiver's machine
//   XmSend, xs_start, xs_step         the sender's machine
//   xw_getc, xw_put                   a byte within a time, bytes with room to wait for
//   xw_cancel                         cancelling the remote
//   xw_begin, xw_end                  the line made 8-bit clean for a transfer, read directly
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/comm/comm.h"

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kCrcAsk = 'C';
constexpr int kBlock = 128;
constexpr int kBlock1k = 1024;
constexpr int kFrameMax = 3 + kBlock1k + 2;

// The one-byte arithmetic checksum and the CRC-16 (polynomial 1021h, start 0).
uint8_t xm_sum(const uint8_t* d, size_t n);
uint16_t xm_crc(const uint8_t* d, size_t n);
// Writes the frame of block blk holding 128 bytes of data into out
// (kFrameMax bytes): SOH, blk, ~blk, data, checksum or CRC high then low.
// Returns its length, 132 or 133.
int xm_build(uint8_t* out, uint8_t blk, const uint8_t* data, bool crc);
// The bytes after SOH or STX: block number, its complement, data, check.
inline int xm_body_len(int data_len, bool crc) {
    return 2 + data_len + (crc ? 2 : 1);
}
// Checks a received body of xm_body_len(data_len, crc) bytes.
enum { kFrameOk, kFrameBadNum, kFrameBadSum };
int xm_check(const uint8_t* body, int data_len, bool crc);

// How the bytes seen so far end, fed one at a time from 0: 2 once they end
// in CAN CAN (backspaces after it, as a remote also sends to erase the CANs
// on a terminal, keep it), else the CANs in a row at their end.
inline int xm_can_tail(int state, uint8_t b) {
    if (b == kCan) return state < 2 ? state + 1 : 2;
    return b == '\b' && state == 2 ? 2 : 0;
}

// How much of a file name a status line shows.
constexpr int kXmNameShown = 40;

// The waits' results besides a byte.
constexpr int kXwTimeout = -1;
constexpr int kXwAbort = -2;   // the abort key or Ctrl-Break
constexpr int kXwLost = -3;    // the device vanished or the port closed
constexpr int kXwFailed = -4;  // bytes refused for another reason
// An abort_key that no key matches, Ctrl-Break neither: keys are not looked at.
constexpr int kXwNoKey = -1;

// A protocol machine is fed events and answers each with actions, carried
// out in order by its driver; it does no I/O and reads no clock: every
// event says what time it is, and the machine says until when it waits.
enum XmEv {
    kEvStart,    // the transfer begins
    kEvBytes,    // data, n bytes received (at most XmOut::want); overrun: the
                 // device lost received bytes since the last event
    kEvTimeout,  // XmOut::deadline came with nothing received
    kEvAbort,    // the abort key or Ctrl-Break (only while XmOut::keys)
    kEvLost,     // the device vanished or the port closed
    kEvPut,      // the answer to kActPut: n is 0 or a kXw* result
    kEvBlock,    // the answer to kActRead: n bytes of the file (0 at its end,
                 // -1 when reading failed)
    kEvWritten,  // the answer to kActWrite: n is 1 when the block was written
};
struct XmEvent {
    XmEv kind;
    int64_t now;  // milliseconds on any clock that only goes forward
    const uint8_t* data = nullptr;
    int n = 0;
    bool overrun = false;
};

enum XmActKind {
    kActFlushRx,     // empty the receive ring
    kActFlushStale,  // empty it only when something waits there
    kActSend,        // queue data (a receiver's answer)
    kActPut,         // queue data, waiting for room; kEvPut follows
    kActCancel,      // CAN CAN to the remote, waited out of the transmit ring
    kActSay,         // show data as a status text
    kActWrite,       // write the block data to the file; kEvWritten follows
    kActRead,        // read the next block of the file; kEvBlock follows
    kActGiveBack,    // the remote's bytes that were no answer, back to the terminal
};
struct XmAct {
    XmActKind kind;
    const uint8_t* data;  // valid until the next event
    int n;
};

constexpr int kXmActsMax = 8;
constexpr int kXmTextsMax = 4;
constexpr int kXmTextLen = 128;
// What one event brought out: the actions, then the wait, or the end.
struct XmOut {
    XmAct act[kXmActsMax];
    int acts;
    char text[kXmTextsMax][kXmTextLen];
    int texts;
    uint8_t bytes[4];  // what a kActSend of an answer points at
    int64_t deadline;  // a kEvTimeout is due then
    int want;          // most bytes the next kEvBytes may carry
    bool keys;         // the abort key ends the wait
    bool due_first;    // a deadline already past wins over bytes waiting
    bool done;
    int result;   // once done: kXmOk or a kXm* code
    long blocks;  // blocks received or acknowledged so far
};

// The receiver: asks with 'C' (CRC-16) and falls back to NAK (the
// checksum), takes 128- and 1024-byte blocks and writes each one whole.
struct XmRecv {
    XmOut out;
    XmTiming t;
    long bps;  // the line's speed, 0 unknown: the quiet that makes an EOT one alone
    char name[kXmNameShown + 1];
    int state;
    bool crc;
    uint8_t expect;  // number of the next block
    int errors;      // failed tries of this block in a row
    int tries;       // start requests without an answer
    bool started;    // a header has arrived: failures are answered with NAK
    bool eot_seen;   // a lone EOT was answered with NAK, waiting for the repeat
    int can_tail;    // xm_can_tail of the bytes of a failed try so far
    bool overrun;    // bytes were lost since the last block was checked
    uint8_t body[kFrameMax];
    int data_len, need, got;
    // Letting the line fall quiet: what follows it, bytes dropped, the end.
    int then;
    int dropped;
    int quiet_ms;
    int64_t give_up;
};
void xr_start(XmRecv& r, const XmTiming& t, const char* name, long bps);
void xr_step(XmRecv& r, const XmEvent& ev);

// The sender: 128-byte blocks, the last filled up with zero bytes, then EOT.
constexpr int kXmSaidMax = 256;
struct XmSend {
    XmOut out;
    XmTiming t;
    int state;
    bool crc;
    bool eot;   // the blocks are done: EOTs go out
    bool owed;  // a block or EOT went out and its answer has not come yet
    uint8_t blk;
    int tries;
    bool last_timeout;
    bool quiet;   // nothing but answers came since the EOT went out
    int64_t end;  // the end of the wait for an answer
    uint8_t frame[kFrameMax];
    int frame_len;
    // What the remote said after the EOT that was no answer (a prompt once
    // the receiving program has ended): handed back to the terminal.
    uint8_t said[kXmSaidMax];
    int said_n;
};
void xs_start(XmSend& s, const XmTiming& t);
void xs_step(XmSend& s, const XmEvent& ev);

// The out of an event begun; an action, a status text, the wait, the end.
void xo_clear(XmOut& o);
void xo_act(XmOut& o, XmActKind kind, const uint8_t* data, int n);
void xo_byte(XmOut& o, uint8_t b);
void xo_say(XmOut& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void xo_wait(XmOut& o, int64_t deadline, int want, bool keys, bool due_first = false);
void xo_end(XmOut& o, int result);
// A transfer ends on the abort key (the remote is told to give up) or the
// line's loss, with the matching status text. Returns kXmAbort or kXmCarrier.
int xo_gone(XmOut& o, bool abort, const char* abort_text, const char* lost_text);

// One received byte 0..255 within ms, or a kXw* result. Keys other than the
// abort key are discarded meanwhile.
int xw_getc(int port, int ms, int abort_key);
// Queues n bytes, waiting up to ms for room in the transmit ring: 0, or
// kXwTimeout (the ring would not take them), kXwAbort, kXwLost.
int xw_put(int port, const uint8_t* b, int n, int ms, int abort_key);
// Tells the remote to give up: CAN CAN, as a terminal also erases them;
// returns once they have left the transmit ring (a second at most).
void xw_cancel(int port);
// Software flow control set aside for the transfer (XON and XOFF are data
// in blocks) and put back afterwards. Meanwhile xw_getc reads a local
// device itself: a block then costs one wake-up, not the I/O thread's and
// then this thread's.
void xw_begin(int port);
void xw_end(int port);
