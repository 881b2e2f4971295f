// Network device values: socket://HOST:PORT and rfc2217://HOST:PORT[?baud=N],
// HOST a name, an IPv4 address or [IPv6].
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/comm/comm.h"
#include "platform/comm/net.h"
#include "platform/comm/port.h"

namespace {

// Takes a network device value apart in three steps, host, port and options, each starting where
// the one before stopped. The steps fill a local NetAddr that net_parse copies out only when the
// whole value holds, so a refused value leaves the caller's kind at kNetNone and its other fields
// as they were. Refusals share one routine for the message, and a value with neither prefix is no
// error.
struct Scheme {
    const char* prefix;
    int kind;
};

const Scheme kSchemes[] = {{"socket://", kNetRaw}, {"rfc2217://", kNetTelnet}};

constexpr char kHostChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_";
constexpr char kV6Chars[] = "0123456789abcdefABCDEF:.";
constexpr char kBaudOpt[] = "baud=";

struct Parse {
    char* err;
    size_t cap;
    const char* spec;
    const char* var;
};

// Hands code back so that a caller can refuse and return in one statement. The value is cut at 300
// bytes, which leaves room for the reason and the examples.
int refuse(const Parse& ps, int code, const char* what) {
    snprintf(ps.err, ps.cap,
             "%.300s: %s (set %s to socket://HOST:PORT or rfc2217://HOST:PORT, "
             "for example rfc2217://127.0.0.1:3000 or rfc2217://[::1]:3000?baud=115200)",
             ps.spec, what, ps.var);
    return code;
}

// The host part up to the colon before the port; *rest points past it.
int take_host(const Parse& ps, const char* s, NetAddr* a, const char** rest) {
    const char* end;
    size_t len;
    if (*s == '[') {
        end = strchr(s, ']');
        if (!end) return refuse(ps, kComBadArg, "an IPv6 address without its closing ]");
        len = static_cast<size_t>(end - s - 1);
        // Hex groups, then perhaps %ZONE (an interface name).
        size_t addr = strspn(s + 1, kV6Chars);
        // For [fe80::1%eth0] addr is 7 and zone is 5, together the 12 of len. A bare % gives zone
        // 1 and is refused below.
        size_t zone = s[1 + addr] == '%' ? 1 + strspn(s + 2 + addr, kHostChars) : 0;
        if (addr == 0 || zone == 1 || addr + zone != len || !memchr(s + 1, ':', addr))
            return refuse(ps, kComBadArg, "not an IPv6 address between [ and ]");
        ++s;
        ++end;
    } else {
        len = strspn(s, kHostChars);
        end = s + len;
        if (len == 0) return refuse(ps, kComBadArg, "no host");
        // Catches fe80::1:3000, where the host would otherwise end at fe80.
        if (*end == ':' && strchr(end + 1, ':'))
            return refuse(ps, kComBadArg, "an IPv6 address goes between [ and ]");
    }
    if (len >= sizeof a->host) return refuse(ps, kComNameLong, "the host name is too long");
    if (*end != ':')
        return refuse(ps, kComBadArg, *end ? "a stray character after the host" : "no port");
    snprintf(a->host, sizeof a->host, "%.*s", static_cast<int>(len), s);
    *rest = end + 1;
    return kComOk;
}

int take_port(const Parse& ps, const char* s, NetAddr* a, const char** rest) {
    size_t len = strspn(s, "0123456789");
    // Five digits at most keep strtol from overflowing; any other length becomes 0, which the
    // range test refuses. Printing the number again drops leading zeros: 00080 is stored as 80.
    long port = len > 0 && len <= 5 ? strtol(s, nullptr, 10) : 0;
    if (port < 1 || port > 65535) return refuse(ps, kComBadArg, "the port must be 1 to 65535");
    snprintf(a->port, sizeof a->port, "%ld", port);
    *rest = s + len;
    return kComOk;
}

int take_options(const Parse& ps, const char* s, NetAddr* a) {
    if (*s == '\0') return kComOk;
    if (*s != '?') return refuse(ps, kComBadArg, "a stray character after the port");
    ++s;
    if (strncmp(s, kBaudOpt, sizeof kBaudOpt - 1) != 0)
        return refuse(ps, kComBadArg, "the only option is ?baud=SPEED");
    s += sizeof kBaudOpt - 1;
    size_t len = strspn(s, "0123456789");
    // Seven digits are enough for 4000000. A longer number, or one with something after it,
    // becomes 0, which has no speed.
    long bps = len > 0 && len <= 7 && s[len] == '\0' ? strtol(s, nullptr, 10) : 0;
    if (dev_speed_any(bps) == B0)
        return refuse(ps, kComBadArg, "?baud= takes a speed of 50 to 4000000");
    if (a->kind == kNetRaw)
        return refuse(ps, kComBadArg,
                      "raw TCP carries no line settings: set the speed at the server, or use "
                      "rfc2217://");
    a->baud = bps;
    return kComOk;
}

}  // namespace

int net_parse(const char* spec, NetAddr* a, char* err, size_t cap, const char* var) {
    const Scheme* sc = nullptr;
    for (const Scheme& s : kSchemes)
        if (!sc && strncmp(spec, s.prefix, strlen(s.prefix)) == 0) sc = &s;
    a->kind = kNetNone;
    if (!sc) return kComOk;
    NetAddr got;
    got.kind = sc->kind;
    Parse ps{err, cap, spec, var};
    const char* s = spec + strlen(sc->prefix);
    int rc = take_host(ps, s, &got, &s);
    if (rc == kComOk) rc = take_port(ps, s, &got, &s);
    if (rc == kComOk) rc = take_options(ps, s, &got);
    if (rc != kComOk) return rc;
    *a = got;
    return kComOk;
}
