// XMODEM receive: asks for CRC-16 blocks with 'C', falls back to the
// checksum variant with NAK, takes 128- and 1024-byte blocks and writes each
// one whole.
#include <algorithm>
#include <cstdio>

#include "platform/comm/port.h"
#include "platform/comm/xmodem.h"
#include "platform/pc/pc.h"

namespace {

struct Recv {
    int port;
    DRxFile f;
    char name[kXmNameShown + 1];
    XmShow show;
    int key;
    bool crc;
    long blocks;     // blocks written
    uint8_t expect;  // number of the next block
    int errors;      // failed tries of this block in a row
    bool started;    // a header has arrived: failures are answered with NAK
    bool eot_seen;   // a lone EOT was answered with NAK, waiting for the repeat
    int can_tail;    // xm_can_tail of the bytes of a failed try so far
    uint32_t overruns;
};

void send_byte(Recv& r, uint8_t b) {
    com_putc(r.port, b);
}

void send_request(Recv& r) {
    send_byte(r, r.crc ? kCrcAsk : kNak);
}

int line_gone(Recv& r, int why) {
    return xw_gone(r.port, r.show, why, "XMODEM ABORT - User", "XMODEM ABORT - Lost Carrier.");
}

int cancel_with(Recv& r, int result) {
    xw_cancel(r.port);
    return result;
}

// Drops what arrives until the line is quiet: the count dropped, or a kXw*
// result. An answer given while the rest of a damaged frame is still coming
// would be lost in it, and its bytes read as headers.
int settle(Recv& r, int quiet_ms = xm_timing.byte_ms) {
    return xw_purge(r.port, quiet_ms, r.key, &r.can_tail);
}

// A sender that gives up in the middle of a block sends CAN CAN there and
// falls silent: asked again, it would never answer.
int sender_cancelled(Recv& r) {
    xw_say(r.show, "XMODEM ABORT - Sender Cancelled.");
    return kXmCancel;
}

// The quiet that makes an EOT one alone: the rest of a damaged block would
// come within a few characters' time. A full second here, twice per
// transfer, was the longest wait of a fast download.
int eot_quiet_ms(Recv& r) {
    long bps = port_bps(r.port);
    long ms = xm_timing.eot_quiet_ms;
    if (bps > 0) ms = std::max(ms, (4 * 10 * 1000 + bps - 1) / bps);
    return static_cast<int>(std::min<long>(ms, xm_timing.byte_ms));
}

// Asks for the block again: the start request until a header has come, NAK
// after.
int ask(Recv& r) {
    if (r.started)
        send_byte(r, kNak);
    else
        send_request(r);
    return kXmMore;
}

int ask_again(Recv& r) {
    int rc = settle(r);
    if (rc < 0) return line_gone(r, rc);
    if (r.can_tail == 2) return sender_cancelled(r);
    return ask(r);
}

// A block that did not come through: its status line has been shown; the
// line is left to fall quiet and the block asked for again.
int retry_block(Recv& r, int result_when_spent) {
    if (++r.errors >= xm_timing.retries) return cancel_with(r, result_when_spent);
    return ask_again(r);
}

// A failure without a status line of its own (noise, a block sent again): it
// counts like a bad block, so a remote that keeps talking is cancelled too.
bool errors_spent(Recv& r) {
    if (++r.errors < xm_timing.retries) return false;
    xw_say(r.show, "XMODEM ERROR - Protocol.");
    return true;
}

// A header byte that starts nothing (noise, a damaged SOH, an EOT with
// bytes after it): the rest is let pass (unless settled already) before the
// block is asked for again.
int bad_header(Recv& r, bool settled) {
    r.eot_seen = false;
    if (r.can_tail == 2) return sender_cancelled(r);
    if (errors_spent(r)) return cancel_with(r, kXmProtocol);
    return settled ? ask(r) : ask_again(r);
}

int bad_block(Recv& r, const char* text) {
    xw_say(r.show, "%s", text);
    return retry_block(r, kXmRetries);
}

int short_block(Recv& r) {
    xw_say(r.show, "XMODEM ERROR - Short Block %ld", r.blocks + 1);
    return retry_block(r, kXmRetries);
}

int keep_block(Recv& r, const uint8_t* data, int len) {
    if (dos_fwrite(data, 1, static_cast<size_t>(len), r.f.f) != static_cast<size_t>(len)) {
        xw_say(r.show, "XMODEM - Error Writing to %s.", r.name);
        return cancel_with(r, kXmWrite);
    }
    ++r.blocks;
    ++r.expect;
    r.errors = 0;
    // The sender waits for the answer: it goes before the status line.
    send_byte(r, kAck);
    xw_say(r.show, "XMODEM - Received Block %5ld OK.", r.blocks);
    return kXmMore;
}

// The failed try's bytes so far, for a CAN CAN at their end.
void note_tail(Recv& r, const uint8_t* b, int n) {
    r.can_tail = 0;
    for (int i = 0; i < n; ++i) r.can_tail = xm_can_tail(r.can_tail, b[i]);
}

int recv_block(Recv& r, int data_len) {
    uint8_t body[kFrameMax];
    int need = xm_body_len(data_len, r.crc);
    int came = 0;
    int got = xw_read(r.port, body, need, xm_timing.byte_ms, r.key, &came);
    note_tail(r, body, got == kXwTimeout ? came : got < 0 ? 0 : got);
    if (got == kXwTimeout && r.can_tail == 2) return sender_cancelled(r);
    if (got == kXwTimeout) return short_block(r);
    if (got < 0) return line_gone(r, got);
    uint32_t ov = port_overruns(r.port);
    if (ov != r.overruns) {
        r.overruns = ov;
        return bad_block(r, "XMODEM ERROR - Receive Buffer Overflow !");
    }
    int check = xm_check(body, data_len, r.crc);
    if (check == kFrameBadNum) return bad_block(r, "XMODEM ERROR - Incorrect Block.");
    if (check == kFrameBadSum) return bad_block(r, "XMODEM ERROR - Checksum.");
    // The sender missed our ACK and sent the block again (or sends the
    // block 0 of a batch protocol); endlessly, it is cancelled.
    if (body[0] == static_cast<uint8_t>(r.expect - 1)) {
        if (errors_spent(r)) return cancel_with(r, kXmProtocol);
        send_byte(r, kAck);
        return kXmMore;
    }
    if (body[0] != r.expect) {
        xw_say(r.show, "XMODEM ERROR - Protocol.");
        return cancel_with(r, kXmProtocol);
    }
    return keep_block(r, body + 2, data_len);
}

// An EOT counts only when it comes alone (the line quiet after it): one
// inside a damaged block or in noise does not. The first is answered with
// NAK; only a second lone one, after that NAK and nothing else, ends the
// transfer.
int on_eot(Recv& r) {
    r.can_tail = 0;
    int dropped = settle(r, eot_quiet_ms(r));
    if (dropped < 0) return line_gone(r, dropped);
    if (dropped > 0) return bad_header(r, true);
    r.started = true;
    if (r.eot_seen) {
        send_byte(r, kAck);
        return kXmOk;
    }
    r.eot_seen = true;
    send_byte(r, kNak);
    return kXmMore;
}

// CAN CAN is the sender giving up; a lone CAN is noise.
int on_can(Recv& r) {
    int c = xw_getc(r.port, xm_timing.byte_ms, r.key);
    if (c == kXwAbort || c == kXwLost) return line_gone(r, c);
    if (c == kCan) return sender_cancelled(r);
    r.can_tail = 0;
    return bad_header(r, false);
}

int on_byte(Recv& r, int c) {
    switch (c) {
        case kSoh:
        case kStx:
            r.started = true;
            r.eot_seen = false;
            return recv_block(r, c == kSoh ? kBlock : kBlock1k);
        case kEot:
            return on_eot(r);
        case kCan:
            return on_can(r);
        default:
            r.can_tail = 0;
            return bad_header(r, false);
    }
}

// No answer to a start request: 'C' a few times, then NAK, then give up.
int start_timeout(Recv& r, int* tries) {
    ++*tries;
    if (r.crc && *tries >= xm_timing.crc_tries) {
        r.crc = false;
        *tries = 0;
    } else if (!r.crc && *tries >= xm_timing.start_tries) {
        xw_say(r.show, "XMODEM ERROR - Timeout.");
        return cancel_with(r, kXmTimeout);
    }
    send_request(r);
    return kXmMore;
}

int block_timeout(Recv& r) {
    xw_say(r.show, "XMODEM ERROR - Timeout.");
    if (++r.errors >= xm_timing.retries) return cancel_with(r, kXmTimeout);
    send_byte(r, kNak);
    return kXmMore;
}

int recv_run(Recv& r) {
    int tries = 0;
    // The sender waits for our request: whatever came before it is stale.
    com_flush(r.port, 1);
    send_request(r);
    for (;;) {
        int wait = r.started ? xm_timing.block_ms : (r.crc ? xm_timing.crc_ms : xm_timing.start_ms);
        int c = xw_getc(r.port, wait, r.key);
        int step;
        if (c == kXwTimeout)
            step = r.started ? block_timeout(r) : start_timeout(r, &tries);
        else if (c < 0)
            step = line_gone(r, c);
        else
            step = on_byte(r, c);
        if (step != kXmMore) return step;
    }
}

int finish(Recv& r, int result) {
    int closed = dos_rx_close(&r.f, result == kXmOk);
    if (result != kXmOk) return result;
    if (closed != 0) {
        xw_say(r.show, "XMODEM - ERROR Closing File %s.", r.name);
        return kXmClose;
    }
    xw_say(r.show, "XMODEM Download Complete - Received %ld Blocks to %s.", r.blocks, r.name);
    return kXmOk;
}

}  // namespace

int xm_recv(int port, const char* fname, XmShow show, int abort_key) {
    int rc;
    if (!fname || !fname[0] || !show || !port_of(port, false, &rc)) return kXmBadArg;
    if (!port_of(port, true, &rc)) return kXmNotOpen;
    Recv r{};
    r.port = port;
    r.show = show;
    r.key = abort_key;
    r.crc = xm_timing.crc_tries > 0;
    r.expect = 1;
    snprintf(r.name, sizeof r.name, "%s", fname);
    if (!dos_rx_open(&r.f, fname)) {
        xw_say(show, "XMODEM ABORT - Cannot Create %s.", r.name);
        return kXmFile;
    }
    xw_say(show, "XMODEM Download - Opened File %s.", r.name);
    r.overruns = port_overruns(port);
    xw_begin(port);
    int result = recv_run(r);
    xw_end(port);
    return finish(r, result);
}
