// UTF-8 a byte at a time, for the keys and for the line alike.
#include "platform/pc/pc.h"

namespace {

// A byte between characters.
int start(Utf8Dec* d, uint8_t b) {
    if (b < 0x80) return b;
    d->lo = 0x80;
    d->hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        d->need = 1;
        d->cp = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        // E0 would be overlong below A0; ED A0 and up are surrogates.
        if (b == 0xE0) d->lo = 0xA0;
        if (b == 0xED) d->hi = 0x9F;
        d->need = 2;
        d->cp = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 would be overlong below 90; F4 90 and up is past U+10FFFF.
        if (b == 0xF0) d->lo = 0x90;
        if (b == 0xF4) d->hi = 0x8F;
        d->need = 3;
        d->cp = b & 0x07u;
    } else {
        return kUtf8Bad;
    }
    return kUtf8More;
}

}  // namespace

int utf8_step(Utf8Dec* d, uint8_t b) {
    if (d->need == 0) return start(d, b);
    if (b < d->lo || b > d->hi) {
        d->need = 0;
        return kUtf8Again;
    }
    d->lo = 0x80;
    d->hi = 0xBF;
    d->cp = d->cp << 6 | (b & 0x3Fu);
    return --d->need == 0 ? static_cast<int>(d->cp) : kUtf8More;
}
