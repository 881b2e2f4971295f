// The RFC 2217 client codec. Option negotiation after RFC 1143's rules, cut
// to what a client needs: a request is answered only when it changes an
// option's state, and an option this client does not do is refused once
// per connection, so no server can start an exchange without end.
#include "platform/comm/rfc2217.h"

#include <cstring>

namespace {

enum Rx : uint8_t { kRxData, kRxIac, kRxVerb, kRxSb, kRxSbIac };

// Options this client takes on its side, and on the server's side.
bool we_do(uint8_t opt) {
    return opt == kTnBinary || opt == kTnSga || opt == kTnComPort;
}
bool they_may(uint8_t opt) {
    return opt == kTnBinary || opt == kTnSga;
}

void put3(TnOut& o, uint8_t verb, uint8_t opt) {
    const uint8_t b[3] = {kTnIac, verb, opt};
    tn_put(o, b, 3);
}

// True the first time opt is refused in this table.
bool first_refusal(uint8_t (&bits)[32], uint8_t opt) {
    uint8_t bit = static_cast<uint8_t>(1u << (opt & 7));
    if (bits[opt >> 3] & bit) return false;
    bits[opt >> 3] |= bit;
    return true;
}

// One side of an option: the request arrived (on = WILL or DO). mine says
// whether this is an option of ours (the server sent DO / DONT).
void negotiate(TnState& s, TnOut& o, uint8_t opt, bool on, bool mine) {
    uint8_t& st = mine ? s.us[opt] : s.him[opt];
    bool ok = mine ? we_do(opt) : they_may(opt);
    uint8_t yes = mine ? kTnWill : kTnDo;
    uint8_t no = mine ? kTnWont : kTnDont;
    if (on) {
        if (st == kOptYes) return;
        if (!ok) {
            if (first_refusal(mine ? s.refused_us : s.refused_him, opt)) put3(o, no, opt);
            return;
        }
        if (st == kOptNo) put3(o, yes, opt);
        st = kOptYes;
        if (mine && opt == kTnComPort) tn_send_wanted(s, o);
        return;
    }
    if (st == kOptYes) put3(o, no, opt);
    st = kOptNo;
}

uint32_t be32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// A whole subnegotiation from the server: only COM-PORT-OPTION's
// notifications and replies mean anything here; one that was cut is no
// reliable message and is dropped.
void subnegotiation(TnState& s) {
    if (s.sb_cut > 0 || s.sb_n < 3 || s.sb[0] != kTnComPort) return;
    uint8_t code = s.sb[1];
    if (code == kCpServer + kCpNotifyModem) s.modem = s.sb[2];
    if (code == kCpServer + kCpNotifyLine) s.linestate = s.sb[2];
    if (code == kCpServer + kCpBaud && s.sb_n >= 6) s.server_baud = be32(s.sb + 2);
}

void sb_byte(TnState& s, uint8_t b) {
    if (s.sb_n < kTnSbMax)
        s.sb[s.sb_n++] = b;
    else
        ++s.sb_cut;
}

// A COM-PORT-OPTION command with value bytes (each FF doubled).
void command(TnOut& o, uint8_t code, const uint8_t* v, size_t n) {
    uint8_t b[4 + 2 * 4 + 2];
    size_t k = 0;
    b[k++] = kTnIac;
    b[k++] = kTnSb;
    b[k++] = kTnComPort;
    b[k++] = code;
    for (size_t i = 0; i < n; ++i) {
        b[k++] = v[i];
        if (v[i] == kTnIac) b[k++] = kTnIac;
    }
    b[k++] = kTnIac;
    b[k++] = kTnSe;
    tn_put(o, b, k);
}

void command1(TnOut& o, uint8_t code, uint8_t v) {
    command(o, code, &v, 1);
}

bool com_port_on(const TnState& s) {
    return s.us[kTnComPort] == kOptYes;
}

}  // namespace

bool tn_put(TnOut& o, const uint8_t* b, size_t n) {
    if (o.cap - o.n < n) {
        o.dropped += n;
        return false;
    }
    memcpy(o.buf + o.n, b, n);
    o.n += n;
    return true;
}

void tn_reset(TnState& s) {
    TnState fresh;
    fresh.baud = s.baud;
    fresh.data_size = s.data_size;
    fresh.parity = s.parity;
    fresh.stop_size = s.stop_size;
    fresh.flow = s.flow;
    fresh.dtr = s.dtr;
    fresh.rts = s.rts;
    fresh.line_due = fresh.flow_due = fresh.lines_due = true;
    s = fresh;
}

void tn_start(TnState& s, TnOut& o) {
    const uint8_t mine[] = {kTnBinary, kTnSga, kTnComPort};
    const uint8_t theirs[] = {kTnBinary, kTnSga};
    for (uint8_t opt : mine) {
        put3(o, kTnWill, opt);
        s.us[opt] = kOptWantYes;
    }
    for (uint8_t opt : theirs) {
        put3(o, kTnDo, opt);
        s.him[opt] = kOptWantYes;
    }
}

size_t tn_decode(TnState& s, const uint8_t* in, size_t n, uint8_t* data, TnOut& o) {
    size_t m = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = in[i];
        switch (s.rx) {
            case kRxData:
                if (b == kTnIac)
                    s.rx = kRxIac;
                else
                    data[m++] = b;
                break;
            case kRxIac:
                s.rx = kRxData;
                if (b == kTnIac) data[m++] = b;
                if (b >= kTnWill && b <= kTnDont) {
                    s.verb = b;
                    s.rx = kRxVerb;
                }
                if (b == kTnSb) {
                    s.sb_n = s.sb_cut = 0;
                    s.rx = kRxSb;
                }
                break;  // other commands (NOP, GA, ...) carry nothing here
            case kRxVerb:
                negotiate(s, o, b, s.verb == kTnWill || s.verb == kTnDo,
                          s.verb == kTnDo || s.verb == kTnDont);
                s.rx = kRxData;
                break;
            case kRxSb:
                if (b == kTnIac)
                    s.rx = kRxSbIac;
                else
                    sb_byte(s, b);
                break;
            case kRxSbIac:
                if (b == kTnSe) {
                    subnegotiation(s);
                    s.rx = kRxData;
                    break;
                }
                // IAC IAC is a literal FF; anything else is no valid end.
                if (b == kTnIac) sb_byte(s, b);
                s.rx = kRxSb;
                break;
        }
    }
    return m;
}

size_t tn_escape(const uint8_t* in, size_t n, TnOut& o) {
    size_t i = 0;
    for (; i < n; ++i) {
        size_t need = in[i] == kTnIac ? 2 : 1;
        if (o.cap - o.n < need) break;
        o.buf[o.n++] = in[i];
        if (need == 2) o.buf[o.n++] = kTnIac;
    }
    return i;
}

void tn_want_line(TnState& s, uint32_t baud, int data_bits, int parity, int stop_bits) {
    // RFC 2217 parity: 1 none, 2 odd, 3 even, 4 mark, 5 space.
    s.baud = baud;
    s.data_size = static_cast<uint8_t>(data_bits);
    s.parity = static_cast<uint8_t>(parity + 1);
    s.stop_size = static_cast<uint8_t>(stop_bits);
    s.line_due = true;
}

void tn_want_flow(TnState& s, bool hardware) {
    uint8_t f = hardware ? kCtlHwFlow : kCtlNoFlow;
    if (f != s.flow) s.flow_due = true;
    s.flow = f;
}

void tn_want_lines(TnState& s, bool dtr, bool rts) {
    if (dtr != s.dtr || rts != s.rts) s.lines_due = true;
    s.dtr = dtr;
    s.rts = rts;
}

void tn_send_wanted(TnState& s, TnOut& o) {
    if (!com_port_on(s)) return;
    if (s.line_due) {
        const uint8_t baud[4] = {static_cast<uint8_t>(s.baud >> 24),
                                 static_cast<uint8_t>(s.baud >> 16),
                                 static_cast<uint8_t>(s.baud >> 8), static_cast<uint8_t>(s.baud)};
        command(o, kCpBaud, baud, 4);
        command1(o, kCpDataSize, s.data_size);
        command1(o, kCpParity, s.parity);
        command1(o, kCpStopSize, s.stop_size);
        s.line_due = false;
    }
    if (s.flow_due) command1(o, kCpControl, s.flow);
    s.flow_due = false;
    if (s.lines_due) {
        command1(o, kCpControl, s.dtr ? kCtlDtrOn : kCtlDtrOff);
        // Under hardware flow the server keeps RTS itself.
        if (s.flow != kCtlHwFlow) command1(o, kCpControl, s.rts ? kCtlRtsOn : kCtlRtsOff);
    }
    s.lines_due = false;
}

bool tn_break(TnState& s, TnOut& o, bool on) {
    if (!com_port_on(s)) return false;
    command1(o, kCpControl, on ? kCtlBreakOn : kCtlBreakOff);
    return true;
}

bool tn_purge(TnState& s, TnOut& o, int which) {
    if (!com_port_on(s) || which < 1 || which > 3) return false;
    command1(o, kCpPurge, static_cast<uint8_t>(which));
    return true;
}
