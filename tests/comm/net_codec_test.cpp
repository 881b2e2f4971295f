// The network values and the RFC 2217 codec, byte for byte: what parses and
// what is refused, FF doubling, option answers that never become storms, a
// subnegotiation without end held to its cap, and the server's notifications.
#include <gtest/gtest.h>

#include <string>

#include "platform/comm/comm.h"
#include "platform/comm/net.h"

namespace {

// One row of the table: the value given to net_parse and what must come of it. On a refused row
// host, port and baud are not compared and stay blank, but says must not be null, since the loop
// searches the error text for it.
struct ParseCase {
    const char* value;
    int code;
    int kind;
    const char* host;
    const char* port;
    long baud;
    const char* says;  // part of the error text
};

// A value that names no network line is no error: it gives kComOk with kind kNetNone, so callers
// must look at the kind as well as the code. Limits come in pairs where a row on each side exists:
// port 65535 passes and 65536 fails, speed 50 passes and 49 fails. An address given without
// brackets fails in two ways: "::1" has nothing before its first colon and so counts as no host,
// while "fe80::1" is told to use brackets.
const ParseCase kParse[] = {
    {"/dev/ttyUSB0", kComOk, kNetNone, "", "", 0, nullptr},
    {"pty:/tmp/x", kComOk, kNetNone, "", "", 0, nullptr},
    {"socket://127.0.0.1:3000", kComOk, kNetRaw, "127.0.0.1", "3000", 0, nullptr},
    {"rfc2217://rack-7.lab.example:2001", kComOk, kNetTelnet, "rack-7.lab.example", "2001", 0,
     nullptr},
    {"rfc2217://[::1]:4000", kComOk, kNetTelnet, "::1", "4000", 0, nullptr},
    {"rfc2217://[fe80::1%eth0]:4000?baud=115200", kComOk, kNetTelnet, "fe80::1%eth0", "4000",
     115200, nullptr},
    {"rfc2217://host:65535?baud=300", kComOk, kNetTelnet, "host", "65535", 300, nullptr},
    {"socket://host", kComBadArg, kNetNone, "", "", 0, "no port"},
    {"socket://host:", kComBadArg, kNetNone, "", "", 0, "1 to 65535"},
    {"socket://host:0", kComBadArg, kNetNone, "", "", 0, "1 to 65535"},
    {"socket://host:65536", kComBadArg, kNetNone, "", "", 0, "1 to 65535"},
    {"socket://host:123456", kComBadArg, kNetNone, "", "", 0, "1 to 65535"},
    {"socket://host:12x", kComBadArg, kNetNone, "", "", 0, "stray character after the port"},
    {"socket://host:12/dev", kComBadArg, kNetNone, "", "", 0, "stray character after the port"},
    {"socket://:3000", kComBadArg, kNetNone, "", "", 0, "no host"},
    {"socket://", kComBadArg, kNetNone, "", "", 0, "no host"},
    {"socket://ho st:3000", kComBadArg, kNetNone, "", "", 0, "stray character after the host"},
    {"socket://::1:3000", kComBadArg, kNetNone, "", "", 0, "no host"},
    {"socket://fe80::1:3000", kComBadArg, kNetNone, "", "", 0, "between [ and ]"},
    {"rfc2217://[::1:3000", kComBadArg, kNetNone, "", "", 0, "closing ]"},
    {"rfc2217://[]:3000", kComBadArg, kNetNone, "", "", 0, "not an IPv6 address"},
    {"rfc2217://[host]:3000", kComBadArg, kNetNone, "", "", 0, "not an IPv6 address"},
    {"rfc2217://[::1]3000", kComBadArg, kNetNone, "", "", 0, "stray character after the host"},
    {"rfc2217://h:1?baud=250000", kComOk, kNetTelnet, "h", "1", 250000, nullptr},
    {"rfc2217://h:1?baud=50", kComOk, kNetTelnet, "h", "1", 50, nullptr},
    {"rfc2217://h:1?baud=49", kComBadArg, kNetNone, "", "", 0, "speed of 50 to 4000000"},
    {"rfc2217://h:1?baud=4000001", kComBadArg, kNetNone, "", "", 0, "speed of 50 to 4000000"},
    {"rfc2217://h:1?baud=", kComBadArg, kNetNone, "", "", 0, "speed of 50 to 4000000"},
    {"rfc2217://h:1?baud=9600x", kComBadArg, kNetNone, "", "", 0, "speed of 50 to 4000000"},
    {"rfc2217://h:1?parity=even", kComBadArg, kNetNone, "", "", 0, "only option is ?baud="},
    {"socket://h:1?baud=9600", kComBadArg, kNetNone, "", "", 0, "raw TCP carries no line"},
};

TEST(NetParse, ValuesTable) {
    for (const ParseCase& c : kParse) {
        SCOPED_TRACE(c.value);
        NetAddr a;
        char err[1024] = "";
        int rc = net_parse(c.value, &a, err, sizeof err, "TALVORN_COM1");
        EXPECT_EQ(rc, c.code) << err;
        // Checked on refused rows too: a failed parse must not leave a kind that looks like a
        // usable address.
        EXPECT_EQ(a.kind, c.kind);
        if (c.code == kComOk) {
            EXPECT_STREQ(a.host, c.host);
            EXPECT_STREQ(a.port, c.port);
            EXPECT_EQ(a.baud, c.baud);
            continue;
        }
        // The text must tell what is wrong, which variable holds it and the value itself.
        EXPECT_NE(std::string(err).find(c.says), std::string::npos) << err;
        EXPECT_NE(std::string(err).find("TALVORN_COM1"), std::string::npos) << err;
        EXPECT_NE(std::string(err).find(c.value), std::string::npos) << err;
    }
}

// Too long a host has a code of its own, kComNameLong instead of kComBadArg, and is not cut to
// fit: a shortened name could lead to another host.
TEST(NetParse, HostLongerThanKeptIsRefusedWhole) {
    std::string v = "rfc2217://" + std::string(300, 'a') + ":1";
    NetAddr a;
    char err[1024] = "";
    EXPECT_EQ(net_parse(v.c_str(), &a, err, sizeof err, "TALVORN_COM2"), kComNameLong);
    EXPECT_EQ(a.kind, kNetNone);
}

using Bytes = std::basic_string<uint8_t>;

// Takes ints so that characters and numbers can stand in one list; each is cut to its low eight
// bits.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Ends at the first zero byte, so sequences that hold a 0 have to be built with B.
Bytes S(const char* s) {
    return Bytes(reinterpret_cast<const uint8_t*>(s));
}

// A codec that has made its offers and whose offers were taken.
struct Codec {
    TnState s;
    uint8_t buf[kNetOutCap];
    // Points into buf of this same object, so a copied Codec would write its answers into the
    // original's buffer.
    TnOut o{buf, sizeof buf};
    // Only the offers are made here; the server's consent comes with agree(). A test that wants
    // commands to go out must call that first or feed the DO for option 44 itself.
    Codec() {
        tn_reset(s);
        tn_start(s, o);
    }
    // Decodes in; the data, and the answers written into *out.
    Bytes feed(const Bytes& in, Bytes* out = nullptr) {
        // Rewound on each call, so the answers are those to this input alone; the offers from the
        // constructor go as well.
        o.n = 0;
        // As much room as the input is enough: each data byte costs at least one byte on the wire,
        // and an FF costs two.
        Bytes data(in.size(), 0);
        size_t m = tn_decode(s, in.data(), in.size(), data.data(), o);
        data.resize(m);
        if (out) *out = Bytes(buf, o.n);
        return data;
    }
    // The server's side of the opening: DO 0, DO 3, WILL 0, WILL 3, then DO 44. Answers may be
    // left in o, so a caller that checks the output sets o.n to 0 afterwards.
    void agree() {
        feed(B({255, 253, 0, 255, 253, 3, 255, 251, 0, 255, 251, 3}));
        feed(B({255, 253, 44}));
    }
};

TEST(Rfc2217, OffersAtStart) {
    Codec c;
    EXPECT_EQ(Bytes(c.buf, c.o.n),
              B({255, 251, 0, 255, 251, 3, 255, 251, 44, 255, 253, 0, 255, 253, 3}));
}

struct DecodeCase {
    const char* name;
    Bytes in;
    Bytes data;
    Bytes answer;
};

// Every row starts from a codec whose offers are still unanswered. DO 0 and WILL 3 are therefore
// replies to it and need nothing more, whereas unasked options are turned down: DO 24 (253) gets
// WONT (252), WILL 1 (251) gets DONT (254).
TEST(Rfc2217, DecodeTable) {
    const DecodeCase cases[] = {
        {"plain", S("hello"), S("hello"), {}},
        {"doubled FF is one data byte", B({'a', 255, 255, 'b'}), B({'a', 255, 'b'}), {}},
        {"NOP and GA carry nothing", B({'a', 255, 241, 255, 249, 'b'}), S("ab"), {}},
        {"DO of our offer, no answer", B({255, 253, 0}), {}, {}},
        {"WILL of what we asked, no answer", B({255, 251, 3}), {}, {}},
        {"DO TERMINAL-TYPE refused", B({255, 253, 24}), {}, B({255, 252, 24})},
        {"WILL ECHO refused", B({255, 251, 1}), {}, B({255, 254, 1})},
        {"WONT of an option off, no answer", B({255, 252, 24}), {}, {}},
        {"DONT of an option off, no answer", B({255, 254, 31}), {}, {}},
        {"subnegotiation ignored, data around it",
         B({'x', 255, 250, 24, 1, 255, 240, 'y'}),
         S("xy"),
         {}},
        {"FF inside a subnegotiation", B({255, 250, 44, 107, 255, 255, 255, 240, 'z'}), S("z"), {}},
    };
    for (const DecodeCase& k : cases) {
        SCOPED_TRACE(k.name);
        Codec c;
        Bytes answer;
        EXPECT_EQ(c.feed(k.in, &answer), k.data);
        EXPECT_EQ(answer, k.answer);
    }
}

TEST(Rfc2217, CommandSplitAcrossReadsDecodesTheSame) {
    Bytes in = B({'a', 255, 255, 255, 250, 44, 107, 0xB0, 255, 240, 255, 253, 24, 'b'});
    // Tries each cut, both ends included, so one half may be empty. A cut at 2 parts the doubled
    // FF: the first read gives only 'a', and the second must still know that an FF is pending.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        SCOPED_TRACE(cut);
        Codec c;
        Bytes a1, a2;
        Bytes d = c.feed(in.substr(0, cut), &a1);
        d += c.feed(in.substr(cut), &a2);
        EXPECT_EQ(d, B({'a', 255, 'b'}));
        // The refusal is complete only once the 24 has been read, so it falls in either half
        // depending on the cut; only the sum is fixed.
        EXPECT_EQ(a1 + a2, B({255, 252, 24}));
        EXPECT_EQ(c.s.modem, 0xB0);
    }
}

// Of 20000 requests, the 10000 refusable ones get one refusal per option, six bytes in all. DO 0
// and WILL 0 ask for what agree() has already settled and get none. Answering repeats would let
// two ends keep each other busy forever.
TEST(Rfc2217, OptionStormsGetOneAnswer) {
    Codec c;
    c.agree();
    Bytes storm;
    for (int i = 0; i < 5000; ++i)
        storm += B({255, 253, 24, 255, 251, 1, 255, 253, 0, 255, 251, 0});
    Bytes answer;
    c.feed(storm, &answer);
    EXPECT_EQ(answer, B({255, 252, 24, 255, 254, 1}));
    // A change of state is answered, each time it is one.
    c.feed(B({255, 254, 0}), &answer);
    EXPECT_EQ(answer, B({255, 252, 0}));
    c.feed(B({255, 254, 0}), &answer);
    EXPECT_EQ(answer, Bytes());
    c.feed(B({255, 253, 0}), &answer);
    EXPECT_EQ(answer, B({255, 251, 0}));
}

TEST(Rfc2217, EndlessSubnegotiationIsCappedAndDataResumes) {
    Codec c;
    c.feed(B({255, 250, 44, 107}));
    Bytes junk(200000, 'q');
    EXPECT_EQ(c.feed(junk), Bytes()) << "inside a subnegotiation nothing is data";
    EXPECT_LE(c.s.sb_n, kTnSbMax);
    // The 2 are the bytes 44 and 107 fed before the junk: they count towards the cap, and
    // everything past it is counted as cut.
    EXPECT_EQ(c.s.sb_cut, junk.size() + 2 - kTnSbMax);
    EXPECT_EQ(c.feed(B({255, 240, 'o', 'k'})), S("ok"));
    // The kept part begins 44, 107, 'q', so acting on it would have set modem to 'q'.
    EXPECT_EQ(c.s.modem, 0) << "a cut subnegotiation is dropped whole";
}

// No agree() here: the settings are stored while option 44 is open, and the DO 44 alone sends
// them, with no further call to tn_send_wanted. A break is not stored: the early one returns false
// and is missing from the answer.
TEST(Rfc2217, SettingsWaitForTheOptionThenGoOut) {
    Codec c;
    tn_want_line(c.s, 115200, 7, 2, 2);
    c.o.n = 0;
    tn_send_wanted(c.s, c.o);
    EXPECT_EQ(c.o.n, 0u) << "nothing before the server takes COM-PORT-OPTION";
    EXPECT_FALSE(tn_break(c.s, c.o, true));
    Bytes answer;
    // Parity is numbered differently on the wire: the 2 given above goes out as 3, and a 0 goes
    // out as 1 in the table below.
    c.feed(B({255, 253, 44}), &answer);
    // 115200 = 00 01 C2 00; even parity is 3; then flow none, DTR on, RTS on.
    EXPECT_EQ(answer, B({255, 250, 44,  1,   0,   1,   0xC2, 0,   255, 240, 255, 250, 44,
                         2,   7,   255, 240, 255, 250, 44,   3,   3,   255, 240, 255, 250,
                         44,  4,   2,   255, 240, 255, 250,  44,  5,   1,   255, 240, 255,
                         250, 44,  5,   8,   255, 240, 255,  250, 44,  5,   11,  255, 240}));
    c.o.n = 0;
    tn_send_wanted(c.s, c.o);
    EXPECT_EQ(c.o.n, 0u) << "sent once";
}

TEST(Rfc2217, CommandsTable) {
    struct Cmd {
        const char* name;
        void (*run)(TnState&, TnOut&);
        Bytes wire;
    };
    const Cmd cmds[] = {
        {"break on", [](TnState& s, TnOut& o) { tn_break(s, o, true); },
         B({255, 250, 44, 5, 5, 255, 240})},
        {"break off", [](TnState& s, TnOut& o) { tn_break(s, o, false); },
         B({255, 250, 44, 5, 6, 255, 240})},
        {"purge both", [](TnState& s, TnOut& o) { tn_purge(s, o, 3); },
         B({255, 250, 44, 12, 3, 255, 240})},
        {"DTR off",
         [](TnState& s, TnOut& o) {
             // Only what was asked for goes out: no flow command and no line settings, just DTR
             // off (9) and RTS on (11).
             tn_want_lines(s, false, true);
             tn_send_wanted(s, o);
         },
         B({255, 250, 44, 5, 9, 255, 240, 255, 250, 44, 5, 11, 255, 240})},
        {"hardware flow, RTS left to the server",
         [](TnState& s, TnOut& o) {
             tn_want_flow(s, true);
             // The last false does not mean RTS off: the wire has the flow command (3) and DTR on
             // (8), and no RTS command at all.
             tn_want_lines(s, true, false);
             tn_send_wanted(s, o);
         },
         B({255, 250, 44, 5, 3, 255, 240, 255, 250, 44, 5, 8, 255, 240})},
        {"FF in a value is doubled",
         [](TnState& s, TnOut& o) {
             // The speed is the bytes 00 01 FF FF, sent as 00 01 FF FF FF FF; a single FF would be
             // read as the start of a command.
             tn_want_line(s, 0x0001FFFF, 8, 0, 1);
             tn_send_wanted(s, o);
         },
         B({255, 250, 44,  1,   0,  1, 255, 255, 255, 255, 255, 240, 255, 250, 44,  2,  8,
            255, 240, 255, 250, 44, 3, 1,   255, 240, 255, 250, 44,  4,   1,   255, 240})},
    };
    for (const Cmd& k : cmds) {
        SCOPED_TRACE(k.name);
        Codec c;
        c.agree();
        // Drops whatever agree() left, so that only the command under test is compared.
        c.o.n = 0;
        k.run(c.s, c.o);
        EXPECT_EQ(Bytes(c.buf, c.o.n), k.wire);
    }
}

TEST(Rfc2217, EscapeDoublesFfAndStopsWhole) {
    uint8_t buf[5];
    TnOut o{buf, sizeof buf};
    const uint8_t in[] = {'a', 255, 'b', 255, 'c'};
    // 'a' takes one byte, FF two and 'b' one, which leaves one of the five. Half a doubled FF
    // would join with the next byte into a command, so the result is 3, the input bytes used, and
    // a caller can go on from there.
    EXPECT_EQ(tn_escape(in, sizeof in, o), 3u) << "the second FF does not fit doubled";
    EXPECT_EQ(Bytes(buf, o.n), B({'a', 255, 255, 'b'}));
}

TEST(Rfc2217, FullOutputDropsACommandWhole) {
    uint8_t buf[8];
    TnOut o{buf, sizeof buf};
    TnState s;
    // Set by hand instead of through the offers, which would themselves take up the eight bytes.
    s.us[kTnComPort] = kOptYes;
    EXPECT_TRUE(tn_break(s, o, true));
    EXPECT_EQ(o.n, 7u);
    tn_break(s, o, false);
    // A break command is seven bytes, so one is left for the second. Part of a command would make
    // the server take what follows as its rest; hence nothing is written and all seven are counted
    // in dropped.
    EXPECT_EQ(o.n, 7u);
    EXPECT_EQ(o.dropped, 7u);
}

}  // namespace
