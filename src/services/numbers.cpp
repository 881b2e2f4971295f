// Numbers as text and back.
#include "services/services.h"

namespace {

constexpr char kFigures[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// Writes the sign and the figures of magnitude m; an empty buf when they do
// not fit in cap bytes.
char* to_text(char* buf, int cap, bool negative, uint32_t m, int base) {
    if (cap <= 0) return buf;
    if (base < 2 || base > 36) base = 10;
    // The longest text is 33 characters, 32 binary figures and a minus sign, so rev cannot
    // overflow.
    char rev[40];
    int n = 0;
    do {
        rev[n++] = kFigures[m % static_cast<uint32_t>(base)];
        m /= static_cast<uint32_t>(base);
    } while (m);
    if (negative) rev[n++] = '-';
    // The terminator needs a byte too: "-12" has three characters, so cap must be at least 4.
    if (n >= cap) {
        buf[0] = '\0';
        return buf;
    }
    for (int i = 0; i < n; ++i) buf[i] = rev[n - 1 - i];
    buf[n] = '\0';
    return buf;
}

}  // namespace

int16_t str_toi(const char* s) {
    while (is_blank(*s)) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    uint16_t v = 0;
    // Each step wraps modulo 65536, so "40000" comes back as -25536.
    for (; *s >= '0' && *s <= '9'; ++s) v = static_cast<uint16_t>(v * 10 + (*s - '0'));
    if (negative) v = static_cast<uint16_t>(-v);
    return static_cast<int16_t>(v);
}

char* itos(char* buf, int cap, int16_t v, int base) {
    // Widened before negating, so -32768 gives the magnitude 32768, which an int16_t cannot hold.
    uint16_t m = v < 0 ? static_cast<uint16_t>(-static_cast<int32_t>(v)) : static_cast<uint16_t>(v);
    return to_text(buf, cap, v < 0, m, base);
}

char* ltos(char* buf, int cap, int32_t v, int base) {
    // Subtracting in unsigned arithmetic avoids the signed overflow that negating INT32_MIN would
    // cause.
    uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return to_text(buf, cap, v < 0, m, base);
}
