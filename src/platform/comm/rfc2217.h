// Telnet with the COM-PORT-OPTION (RFC 2217), client side, as a pure codec:
// fed the bytes the server sent, it hands back the data and writes its
// answers; asked for line settings, it writes the commands. It never waits:
// a server's replies are taken as information only.
//
// Index
//   TnOut, tn_put                   a bounded output buffer (what does not fit is dropped)
//   TnState, tn_reset               the connection's option and line state
//   tn_start                        the client's opening offers
//   tn_decode                       server bytes -> data, answers, modem and line state
//   tn_escape                       data -> wire bytes, every FF doubled
//   tn_want_line, tn_want_flow, tn_want_lines   the settings wanted; sent when the option is on
//   tn_send_wanted                  writes what is wanted and not yet sent
//   tn_break, tn_purge              one-off commands
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t kTnIac = 255;
constexpr uint8_t kTnDont = 254;
constexpr uint8_t kTnDo = 253;
constexpr uint8_t kTnWont = 252;
constexpr uint8_t kTnWill = 251;
constexpr uint8_t kTnSb = 250;
constexpr uint8_t kTnSe = 240;
constexpr uint8_t kTnBinary = 0;
constexpr uint8_t kTnSga = 3;
constexpr uint8_t kTnComPort = 44;
// A subnegotiation longer than this is cut; the rest is dropped.
constexpr size_t kTnSbMax = 64;

// COM-PORT-OPTION commands, client to server (the server answers with 100 more).
constexpr uint8_t kCpBaud = 1;
constexpr uint8_t kCpDataSize = 2;
constexpr uint8_t kCpParity = 3;
constexpr uint8_t kCpStopSize = 4;
constexpr uint8_t kCpControl = 5;
constexpr uint8_t kCpNotifyLine = 6;
constexpr uint8_t kCpNotifyModem = 7;
constexpr uint8_t kCpModemMask = 11;
constexpr uint8_t kCpPurge = 12;
constexpr uint8_t kCpServer = 100;
// SET-CONTROL values.
constexpr uint8_t kCtlNoFlow = 1;
constexpr uint8_t kCtlXonFlow = 2;
constexpr uint8_t kCtlHwFlow = 3;
constexpr uint8_t kCtlBreakOn = 5;
constexpr uint8_t kCtlBreakOff = 6;
constexpr uint8_t kCtlDtrOn = 8;
constexpr uint8_t kCtlDtrOff = 9;
constexpr uint8_t kCtlRtsOn = 11;
constexpr uint8_t kCtlRtsOff = 12;

struct TnOut {
    uint8_t* buf;
    size_t cap;
    size_t n = 0;
    size_t dropped = 0;  // bytes that found no room
};
// Appends the n bytes whole, or nothing (a command is never cut).
bool tn_put(TnOut& o, const uint8_t* b, size_t n);

enum TnOpt : uint8_t { kOptNo, kOptYes, kOptWantYes };

struct TnState {
    // Decoder.
    uint8_t rx = 0;    // where in a command the last byte left off
    uint8_t verb = 0;  // WILL, WONT, DO or DONT awaiting its option
    uint8_t sb[kTnSbMax] = {};
    size_t sb_n = 0;
    size_t sb_cut = 0;  // bytes of the current subnegotiation dropped
    // Options: ours (we WILL) and the server's (it WILLs).
    uint8_t us[256] = {};
    uint8_t him[256] = {};
    // Options refused once already (bit per option, ours and the server's).
    uint8_t refused_us[32] = {};
    uint8_t refused_him[32] = {};
    // Line settings wanted, and which of them still have to go out.
    uint32_t baud = 9600;
    uint8_t data_size = 8, parity = 1, stop_size = 1;
    uint8_t flow = kCtlNoFlow;
    bool dtr = true, rts = true;
    bool line_due = false, flow_due = false, lines_due = false;
    // What the server told.
    uint8_t modem = 0;      // NOTIFY-MODEMSTATE: bit 4 CTS, 5 DSR, 6 RI, 7 DCD
    uint8_t linestate = 0;  // NOTIFY-LINESTATE
    uint32_t server_baud = 0;
};

// A new connection: every option off, everything wanted due again.
void tn_reset(TnState& s);
// Offers BINARY, SGA and COM-PORT-OPTION and asks the server for BINARY and SGA.
void tn_start(TnState& s, TnOut& o);
// Decodes n server bytes: data into data (room for n bytes), answers and
// due settings into o. Returns the count of data bytes.
size_t tn_decode(TnState& s, const uint8_t* in, size_t n, uint8_t* data, TnOut& o);
// Writes as many of the n data bytes as fit whole (FF doubled); their count.
size_t tn_escape(const uint8_t* in, size_t n, TnOut& o);
// parity: the kit's code (0 none, 1 odd, 2 even, 3 mark, 4 space).
void tn_want_line(TnState& s, uint32_t baud, int data_bits, int parity, int stop_bits);
void tn_want_flow(TnState& s, bool hardware);
void tn_want_lines(TnState& s, bool dtr, bool rts);
// Sends what is due, once the server has taken COM-PORT-OPTION.
void tn_send_wanted(TnState& s, TnOut& o);
// False when the server has not taken COM-PORT-OPTION (nothing written).
bool tn_break(TnState& s, TnOut& o, bool on);
// which: bit 0 the server's receive buffer, bit 1 its transmit buffer.
bool tn_purge(TnState& s, TnOut& o, int which);
