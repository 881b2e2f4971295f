// UTF-8 on the line: decoded into code page 437 for the screen, and code
// page bytes and key characters encoded for files and the line.
#include <cstring>

#include "lineio/decode.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// A whole character: C1 controls become ESC and their 7-bit final.
int put_char(uint32_t cp, uint8_t* out) {
    if (cp >= 0x80 && cp <= 0x9F) {
        out[0] = kEsc;
        out[1] = static_cast<uint8_t>(cp - 0x40);
        return 2;
    }
    int b = cp437_of(cp);
    out[0] = b < 0 ? kUtf8Mark : static_cast<uint8_t>(b);
    return 1;
}

}  // namespace

int utf8_feed(Utf8Dec* d, const uint8_t* in, int n, uint8_t* out) {
    int k = 0;
    for (int i = 0; i < n;) {
        if (d->need == 0) {
            int j = i;
            while (j < n && in[j] < 0x80) ++j;
            std::memcpy(out + k, in + i, static_cast<size_t>(j - i));
            k += j - i;
            if (j == n) break;
            i = j;
        }
        int r = utf8_step(d, in[i]);
        if (r == kUtf8Again) {  // the start so far is one mark; the byte is read again
            out[k++] = kUtf8Mark;
            continue;
        }
        ++i;
        if (r == kUtf8Bad) {
            out[k++] = kUtf8Mark;
        } else if (r >= 0) {
            k += put_char(static_cast<uint32_t>(r), out + k);
        }
    }
    return k;
}

int utf8_end(Utf8Dec* d, uint8_t* out) {
    bool cut = d->need != 0;
    *d = Utf8Dec{};
    if (cut) out[0] = kUtf8Mark;
    return cut ? 1 : 0;
}

int utf8_put(uint32_t cp, uint8_t* out) {
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | cp >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 0;
    if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | cp >> 12);
        out[1] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | cp >> 18);
    out[1] = static_cast<uint8_t>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    return 4;
}

int cp437_utf8(uint8_t b, uint8_t* out, int glyphs) {
    uint32_t cp = kCp437Unicode[b];
    return utf8_put(b < 0x80 && !glyphs ? b : cp, out);
}
