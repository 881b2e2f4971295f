// XMODEM receive as a machine: asks for CRC-16 blocks with 'C', falls back
// to the checksum variant with NAK, takes 128- and 1024-byte blocks and has
// each one written whole.
#include <algorithm>
#include <cstdio>

#include "platform/comm/xmodem.h"

namespace {

enum State { kHeader, kBody, kSettle, kSecondCan, kWriting, kEnded };
// What follows once the line has fallen quiet.
enum Then { kThenAsk, kThenEot };
// A step's result that lets the transfer go on with the next header, or
// that has set a wait of its own.
constexpr int kMore = -1;
constexpr int kWaiting = -2;
// A line that never falls quiet is let settle for this many quiet times.
constexpr int kSettleRounds = 5;

void send_byte(XmRecv& r, uint8_t b) {
    xo_byte(r.out, b);
}

void send_request(XmRecv& r) {
    send_byte(r, r.crc ? kCrcAsk : kNak);
}

int line_gone(XmRecv& r, bool abort) {
    return xo_gone(r.out, abort, "XMODEM ABORT - User", "XMODEM ABORT - Lost Carrier.");
}

int cancel_with(XmRecv& r, int result) {
    xo_act(r.out, kActCancel, nullptr, 0);
    return result;
}

// Drops what arrives until the line is quiet. An
// answer given while the rest of a damaged frame is still coming would be
// lost in it, and its bytes read as headers.
int settle(XmRecv& r, int64_t now, Then then, int quiet_ms) {
    r.state = kSettle;
    r.then = then;
    r.dropped = 0;
    r.quiet_ms = quiet_ms;
    r.give_up = now + static_cast<int64_t>(quiet_ms) * kSettleRounds;
    xo_wait(r.out, now + quiet_ms, 1, true);
    return kWaiting;
}

// A sender that gives up in the middle of a block sends CAN CAN there and
// falls silent: asked again, it would never answer.
int sender_cancelled(XmRecv& r) {
    xo_say(r.out, "XMODEM ABORT - Sender Cancelled.");
    return kXmCancel;
}

// The quiet that makes an EOT one alone: the rest of a damaged block would
// come within a few characters' time. A full second here, twice per
// transfer, was the longest wait of a fast download.
int eot_quiet_ms(const XmRecv& r) {
    long ms = r.t.eot_quiet_ms;
    if (r.bps > 0) ms = std::max(ms, (4 * 10 * 1000 + r.bps - 1) / r.bps);
    return static_cast<int>(std::min<long>(ms, r.t.byte_ms));
}

// Asks for the block again: the start request until a header has come, NAK
// after.
int ask(XmRecv& r) {
    if (r.started)
        send_byte(r, kNak);
    else
        send_request(r);
    return kMore;
}

int ask_again(XmRecv& r, int64_t now) {
    return settle(r, now, kThenAsk, r.t.byte_ms);
}

// A block that did not come through: its status line has been shown; the
// line is left to fall quiet and the block asked for again.
int retry_block(XmRecv& r, int64_t now, int result_when_spent) {
    if (++r.errors >= r.t.retries) return cancel_with(r, result_when_spent);
    return ask_again(r, now);
}

// A failure without a status line of its own (noise, a block sent again): it
// counts like a bad block, so a remote that keeps talking is cancelled too.
bool errors_spent(XmRecv& r) {
    if (++r.errors < r.t.retries) return false;
    xo_say(r.out, "XMODEM ERROR - Protocol.");
    return true;
}

// A header byte that starts nothing (noise, a damaged SOH, an EOT with
// bytes after it): the rest is let pass (unless settled already) before the
// block is asked for again.
int bad_header(XmRecv& r, int64_t now, bool settled) {
    r.eot_seen = false;
    if (r.can_tail == 2) return sender_cancelled(r);
    if (errors_spent(r)) return cancel_with(r, kXmProtocol);
    return settled ? ask(r) : ask_again(r, now);
}

int bad_block(XmRecv& r, int64_t now, const char* text) {
    xo_say(r.out, "%s", text);
    return retry_block(r, now, kXmRetries);
}

// The failed try's bytes so far, for a CAN CAN at their end.
void note_tail(XmRecv& r, const uint8_t* b, int n) {
    r.can_tail = 0;
    for (int i = 0; i < n; ++i) r.can_tail = xm_can_tail(r.can_tail, b[i]);
}

int block_came(XmRecv& r, int64_t now) {
    note_tail(r, r.body, r.need);
    if (r.overrun) {
        r.overrun = false;
        return bad_block(r, now, "XMODEM ERROR - Receive Buffer Overflow !");
    }
    int check = xm_check(r.body, r.data_len, r.crc);
    if (check == kFrameBadNum) return bad_block(r, now, "XMODEM ERROR - Incorrect Block.");
    if (check == kFrameBadSum) return bad_block(r, now, "XMODEM ERROR - Checksum.");
    // The sender missed our ACK and sent the block again (or sends the
    // block 0 of a batch protocol); endlessly, it is cancelled.
    if (r.body[0] == static_cast<uint8_t>(r.expect - 1)) {
        if (errors_spent(r)) return cancel_with(r, kXmProtocol);
        send_byte(r, kAck);
        return kMore;
    }
    if (r.body[0] != r.expect) {
        xo_say(r.out, "XMODEM ERROR - Protocol.");
        return cancel_with(r, kXmProtocol);
    }
    r.state = kWriting;
    xo_act(r.out, kActWrite, r.body + 2, r.data_len);
    return kWaiting;
}

int written(XmRecv& r, bool ok) {
    if (!ok) {
        xo_say(r.out, "XMODEM - Error Writing to %s.", r.name);
        return cancel_with(r, kXmWrite);
    }
    ++r.out.blocks;
    ++r.expect;
    r.errors = 0;
    // The sender waits for the answer: it goes before the status line.
    send_byte(r, kAck);
    xo_say(r.out, "XMODEM - Received Block %5ld OK.", r.out.blocks);
    return kMore;
}

// An EOT counts only when it comes alone (the line quiet after it): one
// inside a damaged block or in noise does not. The first is answered with
// NAK; only a second lone one, after that NAK and nothing else, ends the
// transfer.
int eot_alone(XmRecv& r) {
    r.started = true;
    if (r.eot_seen) {
        send_byte(r, kAck);
        return kXmOk;
    }
    r.eot_seen = true;
    send_byte(r, kNak);
    return kMore;
}

int settled(XmRecv& r, int64_t now) {
    if (r.then == kThenEot) return r.dropped > 0 ? bad_header(r, now, true) : eot_alone(r);
    if (r.can_tail == 2) return sender_cancelled(r);
    return ask(r);
}

int on_header(XmRecv& r, uint8_t c, int64_t now) {
    switch (c) {
        case kSoh:
        case kStx:
            r.started = true;
            r.eot_seen = false;
            r.state = kBody;
            r.data_len = c == kSoh ? kBlock : kBlock1k;
            r.need = xm_body_len(r.data_len, r.crc);
            r.got = 0;
            xo_wait(r.out, now + r.t.byte_ms, r.need, true);
            return kWaiting;
        case kEot:
            r.can_tail = 0;
            return settle(r, now, kThenEot, eot_quiet_ms(r));
        case kCan:
            // CAN CAN is the sender giving up; a lone CAN is noise.
            r.state = kSecondCan;
            xo_wait(r.out, now + r.t.byte_ms, 1, true);
            return kWaiting;
        default:
            r.can_tail = 0;
            return bad_header(r, now, false);
    }
}

// No answer to a start request: 'C' a few times, then NAK, then give up.
int start_timeout(XmRecv& r) {
    ++r.tries;
    if (r.crc && r.tries >= r.t.crc_tries) {
        r.crc = false;
        r.tries = 0;
    } else if (!r.crc && r.tries >= r.t.start_tries) {
        xo_say(r.out, "XMODEM ERROR - Timeout.");
        return cancel_with(r, kXmTimeout);
    }
    send_request(r);
    return kMore;
}

int block_timeout(XmRecv& r) {
    xo_say(r.out, "XMODEM ERROR - Timeout.");
    if (++r.errors >= r.t.retries) return cancel_with(r, kXmTimeout);
    send_byte(r, kNak);
    return kMore;
}

int on_timeout(XmRecv& r, int64_t now) {
    switch (r.state) {
        case kHeader:
            return r.started ? block_timeout(r) : start_timeout(r);
        case kBody:
            note_tail(r, r.body, r.got);
            if (r.can_tail == 2) return sender_cancelled(r);
            xo_say(r.out, "XMODEM ERROR - Short Block %ld", r.out.blocks + 1);
            return retry_block(r, now, kXmRetries);
        case kSettle:
            return settled(r, now);
        default:  // kSecondCan: no second CAN
            r.can_tail = 0;
            return bad_header(r, now, false);
    }
}

// The bytes taken, one state at a time (a block's body in one piece);
// what the step that ends the run of the machine gave.
int on_bytes(XmRecv& r, const uint8_t* b, int n, int64_t now, int* used) {
    if (r.state == kBody) {
        int k = std::min(n, r.need - r.got);
        std::copy(b, b + k, r.body + r.got);
        r.got += k;
        *used = k;
        if (r.got == r.need) return block_came(r, now);
        xo_wait(r.out, now + r.t.byte_ms, r.need - r.got, true);
        return kWaiting;
    }
    *used = 1;
    uint8_t c = b[0];
    switch (r.state) {
        case kHeader:
            return on_header(r, c, now);
        case kSettle:
            ++r.dropped;
            r.can_tail = xm_can_tail(r.can_tail, c);
            if (now >= r.give_up) return settled(r, now);
            xo_wait(r.out, now + r.quiet_ms, 1, true);
            return kWaiting;
        case kSecondCan:
            if (c == kCan) return sender_cancelled(r);
            r.can_tail = 0;
            return bad_header(r, now, false);
        default:  // bytes while a block is written, or after the end: not taken
            *used = n;
            return kWaiting;
    }
}

void wait_header(XmRecv& r, int64_t now) {
    r.state = kHeader;
    int ms = r.started ? r.t.block_ms : (r.crc ? r.t.crc_ms : r.t.start_ms);
    xo_wait(r.out, now + ms, 1, true);
}

// Carries a step's result out: the next header, the end, or the step's own
// wait.
void after(XmRecv& r, int rc, int64_t now) {
    if (rc == kMore)
        wait_header(r, now);
    else if (rc != kWaiting) {
        r.state = kEnded;
        xo_end(r.out, rc);
    }
}

}  // namespace

void xr_start(XmRecv& r, const XmTiming& t, const char* name, long bps) {
    r = XmRecv{};
    r.t = t;
    r.bps = bps;
    r.crc = t.crc_tries > 0;
    r.expect = 1;
    snprintf(r.name, sizeof r.name, "%s", name);
}

void xr_step(XmRecv& r, const XmEvent& ev) {
    xo_clear(r.out);
    if (r.state == kEnded) return;
    switch (ev.kind) {
        case kEvStart:
            // The sender waits for our request: whatever came before it is stale.
            xo_act(r.out, kActFlushRx, nullptr, 0);
            send_request(r);
            wait_header(r, ev.now);
            return;
        case kEvBytes:
            r.overrun = r.overrun || ev.overrun;
            for (int at = 0; at < ev.n && !r.out.done;) {
                int used = 0;
                after(r, on_bytes(r, ev.data + at, ev.n - at, ev.now, &used), ev.now);
                at += used;
            }
            return;
        case kEvTimeout:
            after(r, on_timeout(r, ev.now), ev.now);
            return;
        case kEvAbort:
        case kEvLost:
            after(r, line_gone(r, ev.kind == kEvAbort), ev.now);
            return;
        case kEvWritten:
            if (r.state == kWriting) after(r, written(r, ev.n == 1), ev.now);
            return;
        default:
            return;
    }
}
