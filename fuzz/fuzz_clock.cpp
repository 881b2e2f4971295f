// The date/time template expander and the broken-down time routines, fed any
// template, time value and buffer size. Input: four bytes of time value, one
// of buffer size, six 16-bit fields for clk_make, then the template.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/services.h"

namespace {

int16_t i16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

void expand(const std::vector<char>& tmpl, time_v t, int cap) {
    // Exactly cap bytes, so a write past them is caught.
    std::vector<char> buf(static_cast<size_t>(cap > 0 ? cap : 1), '\x7f');
    char* got = clk_fmt(buf.data(), cap, tmpl.data(), t);
    if (got != buf.data()) abort();
    if (cap > 0 && strnlen(buf.data(), buf.size()) >= buf.size()) abort();  // no terminator
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 17) return 0;
    time_v t = static_cast<time_v>(static_cast<uint32_t>(d[0]) | d[1] << 8 | d[2] << 16 |
                                   static_cast<uint32_t>(d[3]) << 24);
    int cap = d[4] == 255 ? 32767 : d[4];
    std::vector<char> tmpl(d + 17, d + n);
    tmpl.push_back('\0');
    expand(tmpl, t, cap);

    int16_t y, mo, dd, h, mi, s;
    clk_split(t, &y, &mo, &dd, &h, &mi, &s);
    if (mo < 1 || mo > 12 || dd < 1 || dd > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
        s > 59)
        abort();
    if (y >= 1902 && y <= 2037 && clk_make(y, mo, dd, h, mi, s) != t) abort();  // no round trip
    clk_make(i16(d + 5), i16(d + 7), i16(d + 9), i16(d + 11), i16(d + 13), i16(d + 15));
    return 0;
}
