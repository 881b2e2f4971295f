// The XMODEM receiver's machine against a remote played from the input, in
// virtual time. The first byte picks the remote:
//   even  any bytes: chunks of [length][bytes], one after each answer; the
//         receiver may fail but writes only whole blocks;
//   odd   an honest sender of a file that the input holds, on a line that
//         damages its frames as the rest of the input says; the receiver may
//         fail, but when it reports success the file must be the one sent.
// Where the remote has nothing to say, the machine's time-outs come.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "xm_play.h"

namespace {

using fuzz::Input;

// The next len bytes of the input, as many as there are.
std::string take(Input& in, size_t len) {
    if (len > in.n - in.i) len = in.n - in.i;
    std::string s(reinterpret_cast<const char*>(in.d + in.i), len);
    in.i += len;
    return s;
}

// Noise on the line between frames: anything but the bytes that start a
// frame or end or cancel a transfer (those are the damage cases of the
// transfer's own tests).
char noise_byte(uint8_t b) {
    switch (b) {
        case kSoh:
        case kStx:
        case kEot:
        case kCan:
            return 'x';
        default:
            return static_cast<char>(b);
    }
}

// One transmission as the damage byte says.
std::string damaged(Input& in, const std::string& t) {
    uint8_t op = in.more() ? in.next() % 8 : 0;
    std::string out = t;
    switch (op) {
        case 3: {  // one byte changed
            size_t at = in.next() % out.size();
            out[at] = static_cast<char>(out[at] ^ (in.next() | 1));
            break;
        }
        case 4:  // cut off
            out.resize(in.next() % out.size());
            break;
        case 5: {  // noise first
            std::string noise;
            for (size_t k = in.next() % 16; k > 0; --k) noise += noise_byte(in.next());
            out.insert(0, noise);
            break;
        }
        case 6:  // sent twice
            out += t;
            break;
        case 7:  // lost
            out.clear();
            break;
        default:
            break;
    }
    return out;
}

std::string frame(uint8_t blk, const char* data, bool crc) {
    uint8_t out[kFrameMax];
    int n = xm_build(out, blk, reinterpret_cast<const uint8_t*>(data), crc);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

// The next chunk of the input after each answer.
struct RawRemote {
    Input in;
    size_t heard = 0;
    std::string operator()(XmPlay& p) {
        if (p.line.size() == heard || !in.more()) return {};
        heard = p.line.size();
        return take(in, in.next());
    }
};

// A sender that sends each block until it is acknowledged (a transmission
// at most 40 times in all), damaged as the input says, and stops at a CAN.
// Its blocks carry the check the receiver reads: one that kept to CRC-16
// after the receiver fell back to the checksum would have one damaged block
// in 256 taken, the one-byte checksum's limit.
struct HonestRemote {
    Input in;
    const std::string* file;
    const bool* crc;
    size_t b = 0;  // the block sent, its count at the EOT
    int sends = 0;
    size_t heard = 0;  // where the answer to the last transmission starts
    bool quit = false;
    std::string operator()(XmPlay& p) {
        if (quit || p.line.size() == heard) return {};
        std::string a = p.line.substr(heard);
        heard = p.line.size();
        size_t blocks = file->size() / kBlock;
        if (sends > 0) {
            if (a.find(static_cast<char>(kCan)) != std::string::npos) {
                quit = true;
                return {};
            }
            if (a.back() == static_cast<char>(kAck)) {
                if (b == blocks) {
                    quit = true;
                    return {};
                }
                ++b;
            }
        }
        if (++sends > 40) {
            quit = true;
            return {};
        }
        std::string t = b < blocks
                            ? frame(static_cast<uint8_t>(b + 1), file->data() + b * kBlock, *crc)
                            : std::string(1, static_cast<char>(kEot));
        return damaged(in, t);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 2) return 0;
    bool honest = d[0] & 1;
    Input in{d + 1, n - 1};
    std::string file;
    XmPlay p;
    static XmRecv r;
    xr_start(r, xm_timing, "recv.bin", 115200);
    if (honest) {
        // Up to four blocks, the last filled up as a sender fills it.
        file = take(in, in.next() % (4 * kBlock + 1));
        file.resize((file.size() + kBlock - 1) / kBlock * kBlock, '\x1A');
        p.remote = HonestRemote{in, &file, &r.crc};
    } else {
        p.remote = RawRemote{in};
    }
    int rc = xm_play(r, xr_step, p);
    if (rc < 0) abort();  // the machine never ended
    for (int w : p.writes)
        if (w != kBlock && w != kBlock1k) abort();  // a block written in part
    if (honest && rc == kXmOk && p.written != file) abort();
    return 0;
}
