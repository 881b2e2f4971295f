// String helpers on terminator-ended byte strings.
#include <cstring>

#include "services/services.h"

int str_len(const char* s) {
    return static_cast<int>(std::strlen(s));
}

char* str_cat(char* dst, int cap, const char* src) {
    if (cap <= 0) return dst;
    // A dst with no terminator in its first cap - 1 bytes counts as full; add is then 0 and only
    // the terminator is written.
    int len = static_cast<int>(strnlen(dst, static_cast<size_t>(cap - 1)));
    int add = static_cast<int>(strnlen(src, static_cast<size_t>(cap - 1 - len)));
    std::memmove(dst + len, src, static_cast<size_t>(add));
    dst[len + add] = '\0';
    return dst;
}

char* str_join(char* dst, int cap, const char* a, const char* b) {
    if (cap <= 0) return dst;
    int la = static_cast<int>(strnlen(a, static_cast<size_t>(cap - 1)));
    // The text of a has first claim on the room: with cap 6, "abc" and "defg" give "abcde".
    int lb = static_cast<int>(strnlen(b, static_cast<size_t>(cap - 1 - la)));
    // b may live in dst: move it into place before a overwrites it.
    std::memmove(dst + la, b, static_cast<size_t>(lb));
    if (a != dst) std::memmove(dst, a, static_cast<size_t>(la));
    dst[la + lb] = '\0';
    return dst;
}

char* str_fill(char* buf, int n, int c) {
    if (n <= 0) return buf;
    std::memset(buf, c, static_cast<size_t>(n));
    buf[n] = '\0';
    return buf;
}

char* str_cut(char* s, int n) {
    if (n <= 0) return s;
    int len = str_len(s);
    if (n >= len) {
        s[0] = '\0';
        return s;
    }
    // The extra byte carries the terminator along: cutting 2 from "hello" moves the four bytes of
    // "llo".
    std::memmove(s, s + n, static_cast<size_t>(len - n + 1));
    return s;
}

int str_chr(int c, const char* s) {
    if (c == 0) return -1;
    const char* p = std::strchr(s, c);
    return p ? static_cast<int>(p - s) : -1;
}

int str_find(const char* needle, const char* hay) {
    // strstr would report an empty needle as found at index 0.
    if (!*needle) return -1;
    const char* p = std::strstr(hay, needle);
    return p ? static_cast<int>(p - hay) : -1;
}

int str_anyof(const char* set, const char* s) {
    if (!*set) return -1;
    // strcspn stops at the terminator when nothing matches, so a zero byte at i means not found.
    size_t i = std::strcspn(s, set);
    return s[i] ? static_cast<int>(i) : -1;
}

int str_above(int c, const char* s) {
    // The count is also the index of the byte that ended the run: c = 32 gives 2 for "ab cd".
    int n = 0;
    while (s[n] && static_cast<unsigned char>(s[n]) > c) ++n;
    return n;
}

char* str_trim(char* s) {
    int len = str_len(s);
    while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t')) --len;
    s[len] = '\0';
    return s;
}
