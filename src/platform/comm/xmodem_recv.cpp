// XMODEM receive: asks for CRC-16 blocks with 'C', falls back to the
// checksum variant with NAK, takes 128- and 1024-byte blocks and writes each
// one whole.
#include <cstdio>

#include "platform/comm/port.h"
#include "platform/comm/xmodem.h"
#include "platform/pc/pc.h"

namespace {

struct Recv {
    int port;
    DFile* f;
    char name[kXmNameShown + 1];
    XmShow show;
    int key;
    bool crc;
    long blocks;     // blocks written
    uint8_t expect;  // number of the next block
    int errors;      // failed tries of this block in a row
    bool eot_seen;   // an EOT was answered with NAK, waiting for the repeat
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

// A block that did not come through: its status line has been shown; the
// line is left to fall quiet and the block asked for again.
int retry_block(Recv& r, int result_when_spent) {
    if (++r.errors >= xm_timing.retries) return cancel_with(r, result_when_spent);
    int rc = xw_purge(r.port, xm_timing.byte_ms, r.key);
    if (rc < 0) return line_gone(r, rc);
    send_byte(r, kNak);
    return kXmMore;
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
    if (dos_fwrite(data, 1, static_cast<size_t>(len), r.f) != static_cast<size_t>(len)) {
        xw_say(r.show, "XMODEM - Error Writing to %s.", r.name);
        return cancel_with(r, kXmWrite);
    }
    ++r.blocks;
    ++r.expect;
    r.errors = 0;
    xw_say(r.show, "XMODEM - Received Block %5ld OK.", r.blocks);
    send_byte(r, kAck);
    return kXmMore;
}

int recv_block(Recv& r, int data_len) {
    uint8_t body[kFrameMax];
    int need = xm_body_len(data_len, r.crc);
    for (int i = 0; i < need; ++i) {
        int c = xw_getc(r.port, xm_timing.byte_ms, r.key);
        if (c == kXwTimeout) return short_block(r);
        if (c < 0) return line_gone(r, c);
        body[i] = static_cast<uint8_t>(c);
    }
    uint32_t ov = port_overruns(r.port);
    if (ov != r.overruns) {
        r.overruns = ov;
        return bad_block(r, "XMODEM ERROR - Receive Buffer Overflow !");
    }
    int check = xm_check(body, data_len, r.crc);
    if (check == kFrameBadNum) return bad_block(r, "XMODEM ERROR - Incorrect Block.");
    if (check == kFrameBadSum) return bad_block(r, "XMODEM ERROR - Checksum.");
    // The sender missed our ACK and sent the block again.
    if (body[0] == static_cast<uint8_t>(r.expect - 1)) {
        send_byte(r, kAck);
        return kXmMore;
    }
    if (body[0] != r.expect) {
        xw_say(r.show, "XMODEM ERROR - Protocol.");
        return cancel_with(r, kXmProtocol);
    }
    return keep_block(r, body + 2, data_len);
}

// A lone EOT may be a damaged SOH: it is answered with NAK, and only the
// sender's repeated EOT ends the transfer.
int on_eot(Recv& r) {
    if (r.eot_seen) {
        send_byte(r, kAck);
        return kXmOk;
    }
    r.eot_seen = true;
    send_byte(r, kNak);
    return kXmMore;
}

int on_can(Recv& r) {
    int c = xw_getc(r.port, xm_timing.byte_ms, r.key);
    if (c == kXwAbort || c == kXwLost) return line_gone(r, c);
    if (c != kCan) return kXmMore;
    xw_say(r.show, "XMODEM ERROR - Protocol.");
    return kXmProtocol;
}

int on_byte(Recv& r, int c, bool* started) {
    switch (c) {
        case kSoh:
        case kStx:
            *started = true;
            r.eot_seen = false;
            return recv_block(r, c == kSoh ? kBlock : kBlock1k);
        case kEot:
            *started = true;
            return on_eot(r);
        case kCan:
            return on_can(r);
        default:
            // Noise between blocks: the next block or a time-out sorts it out.
            return kXmMore;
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
    bool started = false;
    int tries = 0;
    // The sender waits for our request: whatever came before it is stale.
    com_flush(r.port, 1);
    send_request(r);
    for (;;) {
        int wait = started ? xm_timing.block_ms : (r.crc ? xm_timing.crc_ms : xm_timing.start_ms);
        int c = xw_getc(r.port, wait, r.key);
        int step;
        if (c == kXwTimeout)
            step = started ? block_timeout(r) : start_timeout(r, &tries);
        else if (c < 0)
            step = line_gone(r, c);
        else
            step = on_byte(r, c, &started);
        if (step != kXmMore) return step;
    }
}

int finish(Recv& r, int result) {
    int closed = dos_fclose(r.f);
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
    r.f = dos_fopen(fname, "wb");
    if (!r.f) {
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
