// XMODEM send as a machine: 128-byte blocks, the last filled up with zero
// bytes, then EOT; CRC-16 blocks when the receiver asks with 'C', checksum
// blocks when it asks with NAK.
#include <cstring>

#include "platform/comm/xmodem.h"

static_assert(kXmSaidMax <= kComUnreadMax, "the remote's text must fit what com_unread takes");

namespace {

enum State { kStart, kStartCan, kReading, kPutting, kReply, kReplyCan, kAwait, kEnded };

void end(XmSend& s, int result) {
    // Whatever came after the EOT that was no answer stays for the terminal,
    // however the transfer ended.
    if (s.eot) xo_act(s.out, kActGiveBack, s.said, s.said_n);
    if (result == kXmOk) xo_say(s.out, "XMODEM OK");
    s.state = kEnded;
    xo_end(s.out, result);
}

void wait_until(XmSend& s, int state, int64_t end_ms) {
    s.state = state;
    // The answer's wait ends at its deadline even when bytes are waiting.
    xo_wait(s.out, end_ms, 1, true, true);
}

void gone(XmSend& s, bool abort) {
    end(s, xo_gone(s.out, abort, "XMODEM ABORT - User.", "XMODEM ERROR - Lost Carrier."));
}

// On the abort key, the answer to what went out last is waited for first
// (an ACK, NAK, 'C' or CAN, or cancel_ms): a receiver inside a block would
// take CANs for data, and one that empties its input after its answer would
// lose them.
void line_gone(XmSend& s, bool abort, int64_t now) {
    if (!abort || !s.owed) return gone(s, abort);
    s.state = kAwait;
    xo_wait(s.out, now + s.t.cancel_ms, 1, false, true);
}

void cancelled(XmSend& s) {
    xo_say(s.out, "XMODEM ERROR (unspecified).");
    end(s, kXmProtocol);
}

// A CAN counts only when a second one follows at once; noise makes lone ones.
void second_can(XmSend& s, int state, int64_t now) {
    s.state = state;
    xo_wait(s.out, now + s.t.byte_ms, 1, true);
}

void put(XmSend& s) {
    // Part of a frame may be queued when the abort key comes: the receiver
    // answers it after its own wait for the rest.
    s.owed = true;
    s.state = kPutting;
    xo_act(s.out, kActPut, s.frame, s.frame_len);
}

void try_block(XmSend& s) {
    // Requests repeated while the receiver waited would read as NAKs of
    // this block; they are stale now.
    xo_act(s.out, kActFlushStale, nullptr, 0);
    put(s);
}

void spent(XmSend& s);

// The next try of the block or the EOT, while tries are left.
void attempt(XmSend& s) {
    if (s.tries >= s.t.retries) return spent(s);
    if (s.eot) return put(s);
    try_block(s);
}

void read_next(XmSend& s) {
    s.state = kReading;
    xo_act(s.out, kActRead, nullptr, 0);
}

// Ends the transfer with EOT until the receiver acknowledges it.
void start_eot(XmSend& s) {
    s.eot = true;
    s.tries = 0;
    // Stale requests go; later bytes are read in the waits, so none is lost.
    xo_act(s.out, kActFlushRx, nullptr, 0);
    s.frame[0] = kEot;
    s.frame_len = 1;
    attempt(s);
}

void on_block(XmSend& s, const uint8_t* data, int n) {
    if (n < 0) {
        xo_act(s.out, kActCancel, nullptr, 0);
        xo_say(s.out, "XMODEM ERROR (unspecified).");
        return end(s, kXmFile);
    }
    if (n == 0) return start_eot(s);
    uint8_t block[kBlock] = {};
    memcpy(block, data, static_cast<size_t>(n < kBlock ? n : kBlock));
    s.frame_len = xm_build(s.frame, s.blk, block, s.crc);
    s.tries = 0;
    s.last_timeout = false;
    attempt(s);
}

void on_put(XmSend& s, int rc, int64_t now) {
    if (rc == 0) {
        // After the EOT, longer than a receiver waits before asking again.
        s.end = now + (s.eot ? s.t.eot_ms : s.t.ack_ms);
        s.quiet = true;
        return wait_until(s, kReply, s.end);
    }
    if (rc == kXwTimeout) {
        xo_act(s.out, kActCancel, nullptr, 0);
        xo_say(s.out, "XMODEM ERROR - Transmit Buffer Overflow !");
        return end(s, kXmOverflow);
    }
    if (rc == kXwAbort || rc == kXwLost) return line_gone(s, rc == kXwAbort, now);
    xo_say(s.out, "XMODEM ERROR - Transmit Error.");
    end(s, kXmProtocol);
}

// A NAK, or no answer: the block or EOT again, up to the retry limit. A NAK
// asks for an EOT again (receivers that take a lone EOT for noise), and so
// does no answer. A receiver that then stays silent after the repeated EOT
// for longer than any receiver waits before asking again has had every
// block and the EOT, and is gone: some drop their last ACK on the way out
// (lrzsz's rx flushes a pseudo-terminal as it exits).
void try_again(XmSend& s, bool timeout) {
    if (s.eot && timeout && s.quiet && s.tries > 0) return end(s, kXmOk);
    if (!s.eot) s.last_timeout = timeout;
    ++s.tries;
    attempt(s);
}

void spent(XmSend& s) {
    xo_act(s.out, kActCancel, nullptr, 0);
    if (!s.eot && s.last_timeout) {
        xo_say(s.out, "XMODEM ERROR - Receiver Timeout.");
        return end(s, kXmTimeout);
    }
    xo_say(s.out, "XMODEM ERROR - Too Many Retries.");
    end(s, kXmRetries);
}

void acked(XmSend& s) {
    if (s.eot) return end(s, kXmOk);
    ++s.blk;
    ++s.out.blocks;
    xo_say(s.out, "XMODEM - Sent Block %5ld OK.", s.out.blocks);
    read_next(s);
}

// The answer to a block (ACK, NAK or 'C') or to an EOT (ACK or NAK); CAN CAN
// is the receiver giving up. Other bytes are skipped; after the EOT they are
// no answer, and kept.
void on_reply(XmSend& s, uint8_t c, int64_t now) {
    if (c == kAck || c == kNak || (!s.eot && c == kCrcAsk)) {
        s.owed = false;
        if (c == kAck) return acked(s);
        return try_again(s, false);
    }
    if (s.eot) s.quiet = false;
    if (c == kCan) {
        s.owed = false;
        return second_can(s, kReplyCan, now);
    }
    if (s.eot && s.said_n < kXmSaidMax) s.said[s.said_n++] = c;
}

// The receiver's first request: 'C' for CRC-16, NAK for the checksum.
void on_start(XmSend& s, uint8_t c, int64_t now) {
    if (c == kCrcAsk || c == kNak) {
        s.crc = c == kCrcAsk;
        return read_next(s);
    }
    if (c == kCan) second_can(s, kStartCan, now);
}

void on_byte(XmSend& s, uint8_t c, int64_t now) {
    switch (s.state) {
        case kStart:
            return on_start(s, c, now);
        case kStartCan:
            if (c == kCan) return cancelled(s);
            return wait_until(s, kStart, s.end);
        case kReply:
            return on_reply(s, c, now);
        case kReplyCan:
            if (c == kCan) return cancelled(s);
            return wait_until(s, kReply, s.end);
        case kAwait:
            if (c == kAck || c == kNak || c == kCrcAsk || c == kCan) gone(s, true);
            return;
        default:
            return;
    }
}

void on_timeout(XmSend& s) {
    switch (s.state) {
        case kStart:
            xo_say(s.out, "XMODEM ERROR - Receiver Timeout.");
            return end(s, kXmTimeout);
        case kStartCan:
            return wait_until(s, kStart, s.end);
        case kReply:
            return try_again(s, true);
        case kReplyCan:
            return wait_until(s, kReply, s.end);
        case kAwait:
            return gone(s, true);
        default:
            return;
    }
}

}  // namespace

void xs_start(XmSend& s, const XmTiming& t) {
    s = XmSend{};
    s.t = t;
    s.blk = 1;
}

void xs_step(XmSend& s, const XmEvent& ev) {
    xo_clear(s.out);
    if (s.state == kEnded) return;
    switch (ev.kind) {
        case kEvStart:
            s.end = ev.now + s.t.send_start_ms;
            return wait_until(s, kStart, s.end);
        case kEvBytes:
            for (int i = 0; i < ev.n && s.state != kEnded; ++i) {
                // A wait's own bytes only: a block or the file is being dealt with.
                if (s.state == kReading || s.state == kPutting) break;
                on_byte(s, ev.data[i], ev.now);
            }
            return;
        case kEvTimeout:
            return on_timeout(s);
        case kEvAbort:
        case kEvLost:
            // The wait for an answer after the abort key ends on the line's
            // loss as well.
            if (s.state == kAwait) return gone(s, true);
            return line_gone(s, ev.kind == kEvAbort, ev.now);
        case kEvPut:
            if (s.state == kPutting) on_put(s, ev.n, ev.now);
            return;
        case kEvBlock:
            if (s.state == kReading) on_block(s, ev.data, ev.n);
            return;
        default:
            return;
    }
}
