// The key-sequence decoder fed any bytes at any pace. Input: one byte of
// set-up (charset, code points, break marks, extra terminfo strings), then chunks of
// [length][milliseconds since the last chunk][bytes]. Beyond not crashing,
// the decoder must settle everything once its deadline has passed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/pc/host_terminal.h"
#include "platform/pc/keyparse.h"

namespace {

// A few strings terminfo gives for keys the built-in forms also know, so the
// table and the built-ins compete.
struct Extra {
    const char* seq;
    uint16_t word;
};
constexpr Extra kExtras[] = {
    {"\x1b[11~", 0x3B00}, {"\x1bOP", 0x3B00},    {"\x1b[[A", 0x3B00},
    {"\x1b[A", 0x4800},   {"\x1b[1;5A", 0x8D00}, {"\x1b\x1b", 0x011B},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 1) return 0;
    static KeyParser p;  // large; one per process, reset between runs
    p = KeyParser();
    uint8_t setup = d[0];
    static const KeyCharset kSets[] = {KeyCharset::Utf8, KeyCharset::Latin1, KeyCharset::Ascii,
                                       KeyCharset::Utf8};
    p.set_charset(kSets[setup & 3]);
    p.set_code_points(setup & 4);
    p.set_mark_breaks(setup & 8);
    if (setup & 16)
        for (const Extra& e : kExtras) p.add(e.seq, e.word);

    KeyOut out;
    int64_t now = 0;
    size_t i = 1;
    while (i + 2 <= n) {
        size_t len = d[i];
        now += d[i + 1];
        i += 2;
        if (len > n - i) len = n - i;
        p.feed(d + i, len, now, out);
        i += len;
        int64_t due = p.deadline();
        if (due >= 0 && due < now) abort();  // a deadline already past after feed settles it
        if (setup & 32) p.timeout(now, out);
    }
    p.timeout(now + kSeqWaitMs + kEscWaitMs, out);
    if (p.deadline() != -1) abort();  // something stays pending for ever
    return 0;
}
