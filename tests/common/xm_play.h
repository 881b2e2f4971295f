// An XMODEM machine played against a remote in-process, in virtual time: no
// port, no thread, no sleep. The remote is asked for bytes whenever the
// machine waits and all it said before has been taken; when it has nothing
// to say, time jumps to the machine's deadline.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/comm/xmodem.h"

struct XmPlay {
    // The remote: what it sends now, seeing what the machine put on the line
    // so far. Setting abort presses the abort key instead.
    std::function<std::string(XmPlay&)> remote;
    std::string file;  // what a sender reads
    bool write_fails = false;
    bool abort = false;

    std::string line;     // what went out: answers, frames, cancels
    std::string written;  // what a receiver wrote, block after block
    std::vector<int> writes;
    std::vector<std::string> said;  // status texts
    std::string given_back;
    int cancels = 0;
    int64_t now = 0;
    size_t read_at = 0;
};

// The cancel as it goes on the line.
inline const std::string& xm_cancel_bytes() {
    static const std::string s = std::string(8, '\x18') + std::string(8, '\b');
    return s;
}

// Runs machine m (its out, stepped by step) from its start to its end or
// max_events: its result, or -1 when it never ended.
template <typename M, typename Step>
int xm_play(M& m, Step step, XmPlay& p, long max_events = 1L << 20) {
    std::string pending;
    size_t at = 0;
    uint8_t block[kBlock];
    XmEvent ev{kEvStart, p.now};
    for (long k = 0; k < max_events; ++k) {
        step(m, ev);
        const XmOut& o = m.out;
        ev = XmEvent{kEvStart, p.now};
        for (int i = 0; i < o.acts; ++i) {
            const XmAct& a = o.act[i];
            const char* d = reinterpret_cast<const char*>(a.data);
            switch (a.kind) {
                case kActFlushRx:
                    pending.clear();
                    at = 0;
                    break;
                case kActFlushStale:
                    pending.clear();
                    at = 0;
                    break;
                case kActSend:
                case kActPut:
                    p.line.append(d, static_cast<size_t>(a.n));
                    if (a.kind == kActPut) ev = XmEvent{kEvPut, p.now, nullptr, 0};
                    break;
                case kActCancel:
                    ++p.cancels;
                    p.line += xm_cancel_bytes();
                    break;
                case kActSay:
                    p.said.emplace_back(d, static_cast<size_t>(a.n));
                    break;
                case kActWrite:
                    p.writes.push_back(a.n);
                    if (!p.write_fails) p.written.append(d, static_cast<size_t>(a.n));
                    ev = XmEvent{kEvWritten, p.now, nullptr, p.write_fails ? 0 : 1};
                    break;
                case kActRead: {
                    size_t n = std::min<size_t>(kBlock, p.file.size() - p.read_at);
                    p.file.copy(reinterpret_cast<char*>(block), n, p.read_at);
                    p.read_at += n;
                    ev = XmEvent{kEvBlock, p.now, block, static_cast<int>(n)};
                    break;
                }
                case kActGiveBack:
                    p.given_back.append(d, static_cast<size_t>(a.n));
                    break;
            }
        }
        if (o.done) return o.result;
        if (ev.kind != kEvStart) continue;
        if (at == pending.size()) {
            pending = p.remote ? p.remote(p) : std::string();
            at = 0;
        }
        if (o.keys && p.abort) {
            p.abort = false;
            ev = XmEvent{kEvAbort, p.now};
        } else if (at < pending.size() && !(o.due_first && p.now >= o.deadline)) {
            size_t n = std::min<size_t>(pending.size() - at, static_cast<size_t>(o.want));
            ev = XmEvent{kEvBytes, p.now, reinterpret_cast<const uint8_t*>(pending.data() + at),
                         static_cast<int>(n)};
            at += n;
        } else {
            if (p.now < o.deadline) p.now = o.deadline;
            ev = XmEvent{kEvTimeout, p.now};
        }
    }
    return -1;
}
