// XMODEM send: 128-byte blocks, the last filled up with zero bytes, then
// EOT; CRC-16 blocks when the receiver asks with 'C', checksum blocks when it
// asks with NAK.
#include <cstdio>
#include <cstring>

#include "platform/comm/port.h"
#include "platform/comm/xmodem.h"
#include "platform/pc/pc.h"

namespace {

constexpr int kSaidMax = 256;  // always within what com_unread takes back
static_assert(kSaidMax <= kComUnreadMax);

struct Send {
    int port;
    DFile* f;
    char name[kXmNameShown + 1];
    XmShow show;
    int key;
    bool crc;
    long sent;  // blocks acknowledged
    bool owed;  // a block or EOT went out and its answer has not come yet
    // What the remote said after the EOT that was no answer (a prompt once
    // the receiving program has ended): handed back to the terminal.
    uint8_t said[kSaidMax];
    int said_n;
};

enum Reply { kGotAck, kGotNak, kGotTimeout, kGotCancel };

// Until the answer to what went out last has come (an ACK, NAK, 'C' or
// CAN), or cancel_ms ran out. A receiver inside a block would take CANs for
// data, and one that empties its input after its answer would lose them.
void await_answer(Send& s) {
    int64_t end = pc_ms() + xm_timing.cancel_ms;
    for (int64_t left = xm_timing.cancel_ms; s.owed && left > 0; left = end - pc_ms()) {
        int c = xw_getc(s.port, static_cast<int>(left), kXwNoKey);
        if (c < 0 || c == kAck || c == kNak || c == kCrcAsk || c == kCan) return;
    }
}

int line_gone(Send& s, int why) {
    if (why == kXwAbort) await_answer(s);
    return xw_gone(s.port, s.show, why, "XMODEM ABORT - User.", "XMODEM ERROR - Lost Carrier.");
}

int cancelled(Send& s) {
    xw_say(s.show, "XMODEM ERROR (unspecified).");
    return kXmProtocol;
}

// A CAN counts only when a second one follows at once; noise makes lone ones.
int second_can(Send& s) {
    return xw_getc(s.port, xm_timing.byte_ms, s.key);
}

// The receiver's first request: 'C' for CRC-16, NAK for the checksum.
int wait_start(Send& s) {
    int64_t end = pc_ms() + xm_timing.send_start_ms;
    for (;;) {
        int64_t left = end - pc_ms();
        int c = left > 0 ? xw_getc(s.port, static_cast<int>(left), s.key) : kXwTimeout;
        if (c == kXwTimeout) {
            xw_say(s.show, "XMODEM ERROR - Receiver Timeout.");
            return kXmTimeout;
        }
        if (c < 0) return line_gone(s, c);
        if (c == kCrcAsk || c == kNak) {
            s.crc = c == kCrcAsk;
            return kXmMore;
        }
        if (c != kCan) continue;
        c = second_can(s);
        if (c == kCan) return cancelled(s);
        if (c == kXwAbort || c == kXwLost) return line_gone(s, c);
    }
}

// The answer to a block or an EOT; anything else on the line is skipped.
int wait_reply(Send& s, Reply* reply, int ms) {
    int64_t end = pc_ms() + ms;
    for (;;) {
        int64_t left = end - pc_ms();
        int c = left > 0 ? xw_getc(s.port, static_cast<int>(left), s.key) : kXwTimeout;
        if (c == kXwTimeout) {
            *reply = kGotTimeout;
            return kXmMore;
        }
        if (c < 0) return line_gone(s, c);
        if (c == kAck || c == kNak || c == kCrcAsk) {
            s.owed = false;
            *reply = c == kAck ? kGotAck : kGotNak;
            return kXmMore;
        }
        if (c != kCan) continue;
        s.owed = false;
        c = second_can(s);
        if (c == kXwAbort || c == kXwLost) return line_gone(s, c);
        if (c == kCan) {
            *reply = kGotCancel;
            return kXmMore;
        }
    }
}

int put_frame(Send& s, const uint8_t* frame, int len) {
    // Part of a frame may be queued when the abort key comes: the receiver
    // answers it after its own wait for the rest.
    s.owed = true;
    int rc = xw_put(s.port, frame, len, xm_timing.ack_ms, s.key);
    if (rc == 0) return kXmMore;
    if (rc == kXwTimeout) {
        xw_cancel(s.port);
        xw_say(s.show, "XMODEM ERROR - Transmit Buffer Overflow !");
        return kXmOverflow;
    }
    if (rc == kXwAbort || port_lost(s.port)) return line_gone(s, rc);
    xw_say(s.show, "XMODEM ERROR - Transmit Error.");
    return kXmProtocol;
}

// Sends a block's frame until the receiver acknowledges it.
int send_until_ack(Send& s, const uint8_t* frame, int len) {
    bool last_timeout = false;
    for (int tries = 0; tries < xm_timing.retries; ++tries) {
        // Requests repeated while the receiver waited would read as NAKs of
        // this block; they are stale now. Mostly nothing waits: the flush,
        // its system call and the I/O thread's wake-up are spared then.
        if (com_status(s.port, 1) > 0) com_flush(s.port, 1);
        int rc = put_frame(s, frame, len);
        if (rc != kXmMore) return rc;
        Reply reply = kGotTimeout;
        rc = wait_reply(s, &reply, xm_timing.ack_ms);
        if (rc != kXmMore) return rc;
        if (reply == kGotAck) return kXmMore;
        if (reply == kGotCancel) return cancelled(s);
        last_timeout = reply == kGotTimeout;
    }
    xw_cancel(s.port);
    if (last_timeout) {
        xw_say(s.show, "XMODEM ERROR - Receiver Timeout.");
        return kXmTimeout;
    }
    xw_say(s.show, "XMODEM ERROR - Too Many Retries.");
    return kXmRetries;
}

int send_blocks(Send& s) {
    uint8_t data[kBlock];
    uint8_t frame[kFrameMax];
    uint8_t blk = 1;
    for (;;) {
        size_t n = dos_fread(data, 1, kBlock, s.f);
        if (n == 0) {
            if (!dos_ferror(s.f)) return kXmMore;
            xw_cancel(s.port);
            xw_say(s.show, "XMODEM ERROR (unspecified).");
            return kXmFile;
        }
        memset(data + n, 0, kBlock - n);
        int len = xm_build(frame, blk, data, s.crc);
        int rc = send_until_ack(s, frame, len);
        if (rc != kXmMore) return rc;
        ++blk;
        ++s.sent;
        xw_say(s.show, "XMODEM - Sent Block %5ld OK.", s.sent);
    }
}

// The answer to an EOT: ACK, NAK, CAN CAN, or kGotTimeout after eot_ms.
// Other bytes (a 'C', text) are no answer; *quiet tells whether any came.
int wait_eot_reply(Send& s, Reply* reply, bool* quiet) {
    int64_t end = pc_ms() + xm_timing.eot_ms;
    *quiet = true;
    for (;;) {
        int64_t left = end - pc_ms();
        int c = left > 0 ? xw_getc(s.port, static_cast<int>(left), s.key) : kXwTimeout;
        if (c == kXwTimeout) {
            *reply = kGotTimeout;
            return kXmMore;
        }
        if (c < 0) return line_gone(s, c);
        if (c == kAck || c == kNak) {
            s.owed = false;
            *reply = c == kAck ? kGotAck : kGotNak;
            return kXmMore;
        }
        *quiet = false;
        if (c != kCan) {
            if (s.said_n < kSaidMax) s.said[s.said_n++] = static_cast<uint8_t>(c);
            continue;
        }
        s.owed = false;
        c = second_can(s);
        if (c == kXwAbort || c == kXwLost) return line_gone(s, c);
        if (c == kCan) {
            *reply = kGotCancel;
            return kXmMore;
        }
    }
}

// Ends the transfer with EOT until the receiver acknowledges it. A NAK asks
// for it again (receivers that take a lone EOT for noise), and so does no
// answer. A receiver that then stays silent after the repeated EOT for
// longer than any receiver waits before asking again has had every block
// and the EOT, and is gone: some drop their last ACK on the way out
// (lrzsz's rx flushes a pseudo-terminal as it exits).
int send_eot(Send& s) {
    // Stale requests go; later bytes are read in the waits, so none is lost.
    com_flush(s.port, 1);
    for (int tries = 0; tries < xm_timing.retries; ++tries) {
        int rc = put_frame(s, &kEot, 1);
        if (rc != kXmMore) return rc;
        Reply reply = kGotTimeout;
        bool quiet;
        rc = wait_eot_reply(s, &reply, &quiet);
        if (rc != kXmMore) return rc;
        if (reply == kGotAck) return kXmMore;
        if (reply == kGotCancel) return cancelled(s);
        if (reply == kGotTimeout && quiet && tries > 0) return kXmMore;
    }
    xw_cancel(s.port);
    xw_say(s.show, "XMODEM ERROR - Too Many Retries.");
    return kXmRetries;
}

int send_run(Send& s) {
    int rc = wait_start(s);
    if (rc == kXmMore) rc = send_blocks(s);
    if (rc == kXmMore) {
        rc = send_eot(s);
        com_unread(s.port, s.said, s.said_n);
    }
    if (rc != kXmMore) return rc;
    xw_say(s.show, "XMODEM OK");
    return kXmOk;
}

int finish(Send& s, int result) {
    int closed = dos_fclose(s.f);
    if (result != kXmOk) return result;
    if (closed != 0) {
        xw_say(s.show, "XMODEM - Error Closing %s.", s.name);
        return kXmClose;
    }
    xw_say(s.show, "XMODEM Upload End - Sent %ld Blocks From %s.", s.sent, s.name);
    return kXmOk;
}

}  // namespace

int xm_send(int port, const char* fname, int32_t blocks, XmShow show, int abort_key) {
    int rc;
    if (!fname || !fname[0] || !show || !port_of(port, false, &rc)) return kXmBadArg;
    if (!port_of(port, true, &rc)) return kXmNotOpen;
    Send s{};
    s.port = port;
    s.show = show;
    s.key = abort_key;
    snprintf(s.name, sizeof s.name, "%s", fname);
    s.f = dos_fopen(fname, "rb");
    if (!s.f) {
        xw_say(show, "XMODEM ABORT - Cannot Find %s.", s.name);
        return kXmFile;
    }
    if (blocks > 0)
        xw_say(show, "XMODEM Upload - %s - %ld Blocks.", s.name, static_cast<long>(blocks));
    xw_begin(port);
    int result = send_run(s);
    xw_end(port);
    return finish(s, result);
}
