// Ports on other machines: a serial server (ser2net, a terminal server)
// reached as socket://HOST:PORT (raw TCP) or rfc2217://HOST:PORT (Telnet
// with the COM-PORT-OPTION). The socket stands where a device would; these
// routines are the device layer's and the I/O thread's other branch.
//
// Index
//   NetAddr, net_parse                  a network device value taken apart
//   NetPort                             a port's connection state (in Port)
//   net_open, net_reconnect, net_close  connecting with a bounded wait, again after a loss
//   net_put                             line settings, flow and lines for the server
//   net_mline, net_break, net_purge     modem lines, break, emptying the server's buffers
//   net_recv, net_write, net_wants_out  the I/O thread's reading and writing
//   net_modem, net_lost_text            com_status 7, the loss report
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

#include "platform/comm/rfc2217.h"

enum NetKind { kNetNone, kNetRaw, kNetTelnet };

constexpr int kNetHostLen = 256;
constexpr int kNetServLen = 8;
// Bytes of commands and encoded data waiting for the socket.
constexpr size_t kNetOutCap = 8192;

struct NetAddr {
    int kind = kNetNone;
    char host[kNetHostLen] = "";  // without the brackets of an IPv6 address
    char port[kNetServLen] = "";
    long baud = 0;  // ?baud=, 0 = none
};

// Takes spec apart when it names a network port. kComOk with a->kind set
// (kNetNone: not a network value, nothing else touched); kComBadArg or
// kComNameLong with err (cap bytes) saying what is wrong and how to write
// it; var names the wiring variable in the hint.
int net_parse(const char* spec, NetAddr* a, char* err, size_t cap, const char* var);

struct NetPort {
    int kind = kNetNone;
    NetAddr addr;
    TnState tn;
    uint8_t out[kNetOutCap] = {};
    TnOut wire{out, sizeof out};  // what the I/O thread sends before more data
};

struct Port;

// Connects p's socket (at most kNetConnectMs); 0 with p.fd set, or
// kComNoServer (kComNoMem, kComSysErr) with p.err naming host, port, reason.
int net_open(Port& p);
// The I/O thread's reconnect: a bounded wait that ends early when the port
// is stopped. 0 with *fd set, else the failure code.
int net_reconnect(Port& p, int* fd);
// After a connect, under mu: offers and settings queued.
void net_connected(Port& p, int fd);
void net_close(Port& p);
// Under mu: line settings and flow from t for the server (RFC 2217 only).
// force: the line settings go out even when unchanged (a port reset).
void net_put(Port& p, const termios& t, bool force);
// Under mu: DTR / RTS (TIOCM_DTR, TIOCM_RTS), break, purge.
void net_mline(Port& p, int bit, bool on);
int net_break(Port& p, bool on);
void net_purge(Port& p, int which);
// I/O thread, the socket readable: up to room data bytes into buf. The count,
// 0 at the end of the stream, or -1 with errno (EAGAIN: only commands came).
ssize_t net_recv(Port& p, uint8_t* buf, size_t room);
// I/O thread, the socket writable: commands first, then the pending control
// byte, then data from the transmit ring. false when the connection failed
// (*err set).
bool net_write(Port& p, int* err);
// Under mu: commands wait for the socket.
bool net_wants_out(const Port& p);
// com_status 7 for a network port: the server's modem state (0 for raw TCP).
int net_modem(const Port& p);
// The loss report for p.err.
void net_lost_text(Port& p, int err);
