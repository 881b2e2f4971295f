// The Telnet / COM-PORT-OPTION decoder fed whatever a server may send.
// Input: one byte of chunk sizes' seed, then the server's bytes. Beyond not
// crashing: the bytes decoded in chunks give the same data, answers and
// line state as decoded whole; a subnegotiation never outgrows its cap; and
// data escaped for the wire decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/comm/rfc2217.h"

namespace {

struct Decoded {
    std::vector<uint8_t> data;
    std::vector<uint8_t> answers;
    uint8_t modem = 0, linestate = 0;
    uint32_t server_baud = 0;
};

// Decodes in with chunks whose sizes come from seed (0: all at once).
Decoded decode(const uint8_t* in, size_t n, uint8_t seed) {
    static TnState s;
    tn_reset(s);
    Decoded d;
    std::vector<uint8_t> out(n * 8 + 256);
    std::vector<uint8_t> data(n + 1);
    size_t at = 0;
    unsigned step = seed;
    while (at < n) {
        size_t len = seed == 0 ? n - at : 1 + (step = step * 37 + 11) % 17;
        if (len > n - at) len = n - at;
        TnOut o{out.data(), out.size()};
        size_t got = tn_decode(s, in + at, len, data.data(), o);
        if (got > len) abort();
        if (s.sb_n > kTnSbMax) abort();
        if (o.n > o.cap) abort();
        d.data.insert(d.data.end(), data.begin(), data.begin() + static_cast<long>(got));
        d.answers.insert(d.answers.end(), out.begin(), out.begin() + static_cast<long>(o.n));
        at += len;
    }
    d.modem = s.modem;
    d.linestate = s.linestate;
    d.server_baud = s.server_baud;
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 1) return 0;
    uint8_t seed = d[0];
    const uint8_t* in = d + 1;
    size_t len = n - 1;

    Decoded whole = decode(in, len, 0);
    Decoded parts = decode(in, len, seed | 1);
    if (whole.data != parts.data || whole.answers != parts.answers) abort();
    if (whole.modem != parts.modem || whole.linestate != parts.linestate) abort();
    if (whole.server_baud != parts.server_baud) abort();

    // The same bytes as data: escaped, they come back as they were.
    std::vector<uint8_t> wire(len * 2 + 1);
    TnOut o{wire.data(), wire.size()};
    if (tn_escape(in, len, o) != len) abort();
    Decoded back = decode(wire.data(), o.n, 0);
    if (back.data != std::vector<uint8_t>(in, in + len)) abort();
    return 0;
}
