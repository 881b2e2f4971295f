// The XMODEM machines against scripted remotes in virtual time: each case
// of the protocol, its answers on the line, texts and result, with the
// published time-outs (ten 10-second retries take no real time at all).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xm_play.h"

namespace {

// Runs the XMODEM receive and send machines without a port or a real clock: a table row gives the
// remote's moves, and xm_play steps the machine against them while an XmPlay collects the outcome.
// Scripted releases the next move when the machine has put something new on p.line, so the remote
// reacts to the machine and not to time. After a run the tests compare the result, the bytes on
// the line, the status texts and the virtual time passed. A row starts with a fresh XmPlay and
// machine, so nothing carries over to the next.
const std::string kAckS(1, static_cast<char>(kAck));
const std::string kNakS(1, static_cast<char>(kNak));
const std::string kEotS(1, static_cast<char>(kEot));
const std::string kCanCan(2, static_cast<char>(kCan));
const std::string kA(128, 'A'), kB(128, 'B');

// data must hold a full 128 bytes: xm_build gets a pointer and no length, so a short last block
// has to be filled up by the caller.
std::string frame(uint8_t blk, const std::string& data, bool crc = true) {
    uint8_t out[kFrameMax];
    int n = xm_build(out, blk, reinterpret_cast<const uint8_t*>(data.data()), crc);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// Byte 40 lies in the data, which starts at index 3 behind the header byte, block number and
// complement. The header stays valid, so the check value alone has to give the damage away.
std::string damaged(std::string f) {
    f[40] ^= 0x01;
    return f;
}

std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// A step of a script: what the remote sends once the machine has put
// something on the line (at the start for the sender); a step kAbortKey
// presses the abort key instead.
const std::string kAbortKey = "<abort>";

// heard is the length of p.line at the last move, and the remote moves again once the line has
// grown past it. An empty step uses up one turn in silence: three of them let three requests go
// by, and the fourth is answered. When the steps run out the remote stays silent, which is how the
// time-out rows are made.
struct Scripted {
    std::vector<std::string> steps;
    size_t next = 0;
    size_t heard = 0;
    bool begun = false;
    std::string operator()(XmPlay& p) {
        // begun lets the first call through while the line is still empty, since a sending machine
        // says nothing until it has been asked.
        if (begun && p.line.size() == heard) return {};
        begun = true;
        heard = p.line.size();
        if (next >= steps.size()) return {};
        const std::string& s = steps[next++];
        if (s == kAbortKey) {
            p.abort = true;
            heard = 0;  // the answer that follows comes without a new word from the machine
            return {};
        }
        return s;
    }
};

struct Case {
    const char* name;
    std::vector<std::string> remote;
    int result;
    std::string line;                // what the machine put on the line, in order
    std::vector<std::string> texts;  // the status texts, in order
    // Rows that leave it at 0 put no demand on the time.
    int64_t at_least_ms = 0;         // virtual time the transfer took at least
};

const std::string kCancel = xm_cancel_bytes();
const std::string kC = "C";
// The run of spaces is fixed and laid out for one-digit block numbers; the rows use 1 and 2.
std::vector<std::string> received(int n) {
    std::vector<std::string> t;
    for (int i = 1; i <= n; ++i)
        t.push_back("XMODEM - Received Block     " + std::to_string(i) + " OK.");
    return t;
}
// Appends the further lists to a in order, through a fold over the comma operator. The first
// parameter has a fixed type and takes a bare braced list; the others are deduced, so a list there
// must be spelled std::vector<std::string>{...}.
template <typename... T>
std::vector<std::string> join(std::vector<std::string> a, T... more) {
    (a.insert(a.end(), more.begin(), more.end()), ...);
    return a;
}

// The receiver speaks first, so a row's line opens with 'C'. In the first row 'C' draws block 1,
// its ACK block 2 and that ACK an EOT, which is NAKed; the repeated EOT is ACKed.
TEST(XmodemMachine, ReceiverCases) {
    // Ten texts go with nine NAKs: the tenth time-out in a row is answered with the cancel, after
    // 10 * 10000 ms.
    const std::vector<std::string> timeouts(10, "XMODEM ERROR - Timeout.");
    const std::vector<Case> cases = {
        {"clean transfer, the first EOT NAKed",
         {frame(1, kA), frame(2, kB), kEotS, kEotS},
         kXmOk,
         kC + kAckS + kAckS + kNakS + kAckS,
         received(2)},
        {"damaged block asked again",
         {damaged(frame(1, kA)), frame(1, kA), kEotS, kEotS},
         kXmOk,
         kC + kNakS + kAckS + kNakS + kAckS,
         join({"XMODEM ERROR - Checksum."}, received(1))},
        {"a checksum block after a NAK",
         {"", "", "", frame(1, kA, false), kEotS, kEotS},
         kXmOk,
         "CCC" + kNakS + kAckS + kNakS + kAckS,
         received(1),
         3 * 3000},
        {"duplicate block acknowledged, not written",
         {frame(1, kA), frame(1, kA), frame(2, kB), kEotS, kEotS},
         kXmOk,
         kC + kAckS + kAckS + kAckS + kNakS + kAckS,
         received(2)},
        {"wrong block number",
         {frame(1, kA), frame(3, kB)},
         kXmProtocol,
         kC + kAckS + kCancel,
         join(received(1), std::vector<std::string>{"XMODEM ERROR - Protocol."})},
        {"block number and complement disagree",
         {[] {
              // The complement of 01h is FEh. With 0 there the data and check value are still
              // right, so it is the header test that must refuse the block.
              std::string f = frame(1, kA);
              f[2] = 0;
              return f;
          }(),
          frame(1, kA), kEotS, kEotS},
         kXmOk,
         kC + kNakS + kAckS + kNakS + kAckS,
         join({"XMODEM ERROR - Incorrect Block."}, received(1))},
        {"sender cancels between blocks",
         {frame(1, kA), kCanCan},
         kXmCancel,
         kC + kAckS,
         join(received(1), std::vector<std::string>{"XMODEM ABORT - Sender Cancelled."})},
        {"sender cancels inside a block",
         {frame(1, kA), frame(2, kB).substr(0, 60) + kCanCan},
         kXmCancel,
         kC + kAckS,
         join(received(1), std::vector<std::string>{"XMODEM ABORT - Sender Cancelled."})},
        {"receiver cancels on the abort key",
         {frame(1, kA), kAbortKey},
         kXmAbort,
         kC + kAckS + kCancel,
         join(received(1), std::vector<std::string>{"XMODEM ABORT - User"})},
        {"time-outs to the retry limit",
         {frame(1, kA)},
         kXmTimeout,
         kC + kAckS + times(kNakS, 9) + kCancel,
         join(received(1), timeouts),
         10 * 10000},
        {"no sender: 'C' three times, then NAK to the limit",
         {},
         kXmTimeout,
         "CCC" + times(kNakS, 10) + kCancel,
         {"XMODEM ERROR - Timeout."},
         3 * 3000 + 10 * 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmPlay p;
        p.remote = Scripted{c.remote};
        XmRecv r;
        xr_start(r, xm_timing, "in.bin", 9600);
        EXPECT_EQ(xm_play(r, xr_step, p), c.result);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.said, c.texts);
        EXPECT_GE(p.now, c.at_least_ms);
        // Only blocks that came through whole, each once.
        std::string want;
        // The first text of a received block stands for kA and the next for kB. The duplicate row
        // sends kA twice but has one text for it, so a second write would show up here.
        for (const std::string& t : c.texts)
            if (t.rfind("XMODEM - Received Block", 0) == 0) want += want.empty() ? kA : kB;
        EXPECT_EQ(p.written, want);
    }
}

// The block arrives whole, yet no ACK may follow it, because that would tell the sender it was
// stored. The line goes from 'C' straight to the cancel.
TEST(XmodemMachine, ReceiverStopsWhenTheWriteFails) {
    XmPlay p;
    p.remote = Scripted{{frame(1, kA)}};
    p.write_fails = true;
    XmRecv r;
    xr_start(r, xm_timing, "in.bin", 9600);
    EXPECT_EQ(xm_play(r, xr_step, p), kXmWrite);
    EXPECT_EQ(p.line, kC + kCancel);
    EXPECT_EQ(p.said, std::vector<std::string>{"XMODEM - Error Writing to in.bin."});
}

std::vector<std::string> sent(int n) {
    std::vector<std::string> t;
    for (int i = 1; i <= n; ++i)
        t.push_back("XMODEM - Sent Block     " + std::to_string(i) + " OK.");
    return t;
}

// The remote's opening 'C' or NAK picks CRC or checksum blocks. The first sending counts as a try,
// so ten NAKs bring ten copies of f1 and then the cancel. A receiver that cancels gets no cancel
// back, and without a receiver nothing is sent at all.
TEST(XmodemMachine, SenderCases) {
    const std::string file = kA + std::string(72, 'B');  // two blocks, the last filled up
    // The file's 200 bytes are 128 + 72, so the second frame carries 72 of them and 56 zero bytes.
    const std::string f1 = frame(1, kA),
                      f2 = frame(2, std::string(72, 'B') + std::string(56, '\0'));
    const std::vector<std::string> ok = {"XMODEM OK"};
    const std::vector<Case> cases = {
        {"clean transfer", {"C", kAckS, kAckS, kAckS}, kXmOk, f1 + f2 + kEotS, join(sent(2), ok)},
        {"checksum blocks on a NAK",
         {kNakS, kAckS, kAckS, kAckS},
         kXmOk,
         frame(1, kA, false) + frame(2, std::string(72, 'B') + std::string(56, '\0'), false) +
             kEotS,
         join(sent(2), ok)},
        {"a NAK sends the block again",
         {"C", kNakS, kAckS, kAckS, kAckS},
         kXmOk,
         f1 + f1 + f2 + kEotS,
         join(sent(2), ok)},
        {"EOT NAKed once",
         {"C", kAckS, kAckS, kNakS, kAckS},
         kXmOk,
         f1 + f2 + kEotS + kEotS,
         join(sent(2), ok)},
        {"time-outs to the retry limit",
         {"C"},
         kXmTimeout,
         times(f1, 10) + kCancel,
         {"XMODEM ERROR - Receiver Timeout."},
         10 * 10000},
        {"NAKs to the retry limit",
         {"C", kNakS, kNakS, kNakS, kNakS, kNakS, kNakS, kNakS, kNakS, kNakS, kNakS},
         kXmRetries,
         times(f1, 10) + kCancel,
         {"XMODEM ERROR - Too Many Retries."}},
        {"receiver cancels",
         {"C", kAckS, kCanCan},
         kXmProtocol,
         f1 + f2,
         join(sent(1), std::vector<std::string>{"XMODEM ERROR (unspecified)."})},
        {"abort key: the block's answer first, then the cancel",
         {"C", kAbortKey, kNakS},
         kXmAbort,
         f1 + kCancel,
         {"XMODEM ABORT - User."}},
        {"abort key with no answer: the cancel after cancel_ms",
         {"C", kAbortKey},
         kXmAbort,
         f1 + kCancel,
         {"XMODEM ABORT - User."},
         3000},
        {"no receiver", {}, kXmTimeout, "", {"XMODEM ERROR - Receiver Timeout."}, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmPlay p;
        p.file = file;
        p.remote = Scripted{c.remote};
        XmSend s;
        xs_start(s, xm_timing);
        EXPECT_EQ(xm_play(s, xs_step, p), c.result);
        EXPECT_EQ(p.line, c.line);
        EXPECT_EQ(p.said, c.texts);
        EXPECT_GE(p.now, c.at_least_ms);
    }
}

// After the EOT, what is no answer (a prompt of the remote's shell) is
// handed back; silence after a repeated EOT ends the transfer well.
TEST(XmodemMachine, SenderGivesBackTheRemotesTextAfterTheEot) {
    XmPlay p;
    p.file = kA;
    // 'C' draws block 1, the ACK draws the EOT, and the third step is text. The script is then
    // used up, so the second EOT meets silence and two waits of eot_ms pass in all.
    p.remote = Scripted{{"C", kAckS, "ok\r\n$ "}};
    XmSend s;
    xs_start(s, xm_timing);
    EXPECT_EQ(xm_play(s, xs_step, p), kXmOk);
    EXPECT_EQ(p.line, frame(1, kA) + kEotS + kEotS);
    EXPECT_EQ(p.given_back, "ok\r\n$ ");
    EXPECT_GE(p.now, 2 * xm_timing.eot_ms);
}

}  // namespace
