// XMODEM frames: check values, building a block, checking a received one;
// what the machines of both directions give out.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/comm/xmodem.h"

// Adds in a wider type and keeps the low eight bits: 128 bytes of FF add up to 7F80h and give 80h.
uint8_t xm_sum(const uint8_t* d, size_t n) {
    unsigned s = 0;
    for (size_t i = 0; i < n; ++i) s += d[i];
    return static_cast<uint8_t>(s);
}

uint16_t xm_crc(const uint8_t* d, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        // The byte enters at the high end and leaves bit by bit, top bit first: a lone 01 gives
        // 0100h, seven shifts make it 8000h, and the eighth folds in the polynomial, leaving
        // 1021h.
        crc = static_cast<uint16_t>(crc ^ (d[i] << 8));
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

int xm_build(uint8_t* out, uint8_t blk, const uint8_t* data, bool crc) {
    out[0] = kSoh;
    out[1] = blk;
    out[2] = static_cast<uint8_t>(~blk);
    memcpy(out + 3, data, kBlock);
    if (!crc) {
        out[3 + kBlock] = xm_sum(data, kBlock);
        return 4 + kBlock;
    }
    uint16_t c = xm_crc(data, kBlock);
    out[3 + kBlock] = static_cast<uint8_t>(c >> 8);
    out[4 + kBlock] = static_cast<uint8_t>(c);
    return 5 + kBlock;
}

int xm_check(const uint8_t* body, int data_len, bool crc) {
    // A number and its complement XOR to FF (05 and FA); whether it is the block expected is left
    // to the caller.
    if ((body[0] ^ body[1]) != 0xFF) return kFrameBadNum;
    const uint8_t* data = body + 2;
    const uint8_t* check = data + data_len;
    size_t n = static_cast<size_t>(data_len);
    if (!crc) return check[0] == xm_sum(data, n) ? kFrameOk : kFrameBadSum;
    uint16_t want = static_cast<uint16_t>(check[0] << 8 | check[1]);
    return want == xm_crc(data, n) ? kFrameOk : kFrameBadSum;
}

void xo_clear(XmOut& o) {
    // Only the counts go back to zero; the wait, done and result keep their values.
    o.acts = 0;
    o.texts = 0;
}

void xo_act(XmOut& o, XmActKind kind, const uint8_t* data, int n) {
    // A step gives out a few actions at most: more is a fault of the machine.
    if (o.acts >= kXmActsMax) abort();
    o.act[o.acts++] = XmAct{kind, data, n};
}

void xo_byte(XmOut& o, uint8_t b) {
    // Each kActSend already queued counts as one slot used, so earlier answers of the same event
    // keep their bytes.
    int at = 0;
    for (int i = 0; i < o.acts; ++i)
        if (o.act[i].kind == kActSend) ++at;
    if (at >= static_cast<int>(sizeof o.bytes)) abort();
    o.bytes[at] = b;
    xo_act(o, kActSend, &o.bytes[at], 1);
}

void xo_say(XmOut& o, const char* fmt, ...) {
    if (o.texts >= kXmTextsMax) abort();
    char* line = o.text[o.texts++];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, kXmTextLen, fmt, ap);
    va_end(ap);
    // strlen measures the text as stored, cut to 127 characters if need be. The action points into
    // o itself, so a copied XmOut would still refer to the original's text.
    xo_act(o, kActSay, reinterpret_cast<const uint8_t*>(line), static_cast<int>(strlen(line)));
}

void xo_wait(XmOut& o, int64_t deadline, int want, bool keys, bool due_first) {
    o.deadline = deadline;
    o.want = want;
    o.keys = keys;
    o.due_first = due_first;
}

void xo_end(XmOut& o, int result) {
    o.done = true;
    o.result = result;
}

int xo_gone(XmOut& o, bool abort, const char* abort_text, const char* lost_text) {
    if (abort) {
        // Queued ahead of the text, as actions are carried out in order. Only the code is
        // returned: xo_end is not called here.
        xo_act(o, kActCancel, nullptr, 0);
        xo_say(o, "%s", abort_text);
        return kXmAbort;
    }
    xo_say(o, "%s", lost_text);
    return kXmCarrier;
}
