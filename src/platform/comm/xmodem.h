// XMODEM inside the comm kit: frames (pure, for tests and fuzzing) and the
// waits both directions share. Not for other layers.
//
// Index
//   xm_sum, xm_crc                    the two check values
//   xm_build, xm_check, xm_body_len   a block's frame, built and checked
//   xw_getc, xw_read, xw_put, xw_purge   bytes with time-outs, abort key and line loss
//   xm_can_tail                       CAN CAN at the end of what came: the remote gave up
//   xw_cancel, xw_say                 cancelling the remote, status lines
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

// Results of the waits besides a byte.
// Shared by both directions: a step's result that lets the transfer go on,
// and how much of a file name a status line shows.
constexpr int kXmMore = -1;
constexpr int kXmNameShown = 40;

constexpr int kXwTimeout = -1;
constexpr int kXwAbort = -2;  // the abort key or Ctrl-Break
constexpr int kXwLost = -3;   // the device vanished or the port closed
// An abort_key that no key matches, Ctrl-Break neither: keys are not looked at.
constexpr int kXwNoKey = -1;

// One received byte 0..255 within ms, or a kXw* result. Keys other than the
// abort key are discarded meanwhile.
int xw_getc(int port, int ms, int abort_key);
// n received bytes into buf, each within ms of the one before, taken in runs
// as they are there: n, or a kXw* result (kXwTimeout: the rest never came;
// *came, when not nullptr, tells how many did).
int xw_read(int port, uint8_t* buf, int n, int ms, int abort_key, int* came = nullptr);
// Queues n bytes, waiting up to ms for room in the transmit ring: 0, or
// kXwTimeout (the ring would not take them), kXwAbort, kXwLost.
int xw_put(int port, const uint8_t* b, int n, int ms, int abort_key);
// Drops received bytes until the line has been quiet for ms (at most a few
// times that in all): the count dropped (0: the line was quiet throughout),
// or kXwAbort or kXwLost. *tail, when not nullptr, is carried on through
// the dropped bytes with xm_can_tail.
int xw_purge(int port, int ms, int abort_key, int* tail = nullptr);
// Tells the remote to give up: CAN CAN, as a terminal also erases them;
// returns once they have left the transmit ring (a second at most).
void xw_cancel(int port);
// The transfer ends because a wait saw the abort key (kXwAbort: the remote is
// told to give up) or the line go (kXwLost); the matching status line is
// shown. Returns kXmAbort or kXmCarrier.
int xw_gone(int port, XmShow show, int why, const char* abort_text, const char* lost_text);
// Formats one status line into a bounded buffer and hands it to show.
void xw_say(XmShow show, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Software flow control set aside for the transfer (XON and XOFF are data
// in blocks) and put back afterwards. Meanwhile xw_getc reads a local
// device itself: a block then costs one wake-up, not the I/O thread's and
// then this thread's.
void xw_begin(int port);
void xw_end(int port);
