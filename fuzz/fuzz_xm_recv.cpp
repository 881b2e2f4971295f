// The XMODEM receiver against a remote played from the input. The first byte
// picks the remote:
//   even  any bytes: chunks of [length][bytes], one after each answer; the
//         receiver may fail but writes only whole blocks;
//   odd   an honest sender of a file that the input holds, on a line that
//         damages its frames as the rest of the input says; the receiver may
//         fail, but when it reports success the file must be the one sent.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_line.h"
#include "platform/comm/xmodem.h"

namespace {

using Bytes = std::vector<uint8_t>;

void raw_remote(int fd, fuzz::Input in) {
    while (in.more()) {
        fuzz::take(fd, 60, 5);
        size_t len = in.next();
        if (len > in.n - in.i) len = in.n - in.i;
        fuzz::put(fd, in.d + in.i, len);
        in.i += len;
    }
}

// Noise on the line between frames: anything but the bytes that start a
// frame or end or cancel a transfer (those are the damage cases of the
// transfer's own tests).
uint8_t noise_byte(uint8_t b) {
    switch (b) {
        case kSoh:
        case kStx:
        case kEot:
        case kCan:
            return 'x';
        default:
            return b;
    }
}

// Sends one transmission as the damage byte says.
void damaged(int fd, fuzz::Input& in, const Bytes& t) {
    uint8_t op = in.more() ? in.next() % 8 : 0;
    Bytes out = t;
    switch (op) {
        case 3: {  // one byte changed
            size_t at = in.next() % out.size();
            out[at] ^= static_cast<uint8_t>(in.next() | 1);
            break;
        }
        case 4:  // cut off
            out.resize(in.next() % out.size());
            break;
        case 5: {  // noise first
            Bytes noise;
            for (size_t k = in.next() % 16; k > 0; --k) noise.push_back(noise_byte(in.next()));
            out.insert(out.begin(), noise.begin(), noise.end());
            break;
        }
        case 6:  // sent twice
            out.insert(out.end(), t.begin(), t.end());
            break;
        case 7:  // lost
            out.clear();
            break;
        default:
            break;
    }
    fuzz::put(fd, out.data(), out.size());
}

Bytes frame(uint8_t blk, const uint8_t* data, bool crc) {
    uint8_t out[kFrameMax];
    int n = xm_build(out, blk, data, crc);
    return Bytes(out, out + n);
}

void honest_remote(int fd, fuzz::Input in, const Bytes& file) {
    std::string ask = fuzz::take(fd, 300, 5);
    if (ask.empty()) return;
    bool crc = ask.back() == static_cast<char>(kCrcAsk);
    size_t blocks = file.size() / kBlock;
    size_t b = 0;
    for (int sends = 0; sends < 40; ++sends) {
        Bytes t = b < blocks ? frame(static_cast<uint8_t>(b + 1), file.data() + b * kBlock, crc)
                             : Bytes{kEot};
        damaged(fd, in, t);
        std::string a = fuzz::take(fd, 200, 5);
        if (a.find(static_cast<char>(kCan)) != std::string::npos) return;
        if (a.empty() || a.back() != static_cast<char>(kAck)) continue;
        if (b == blocks) return;
        ++b;
    }
}

std::string received(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 2) return 0;
    int fd = fuzz::line_peer();
    fuzz::line_quiet(fd);
    std::string path = fuzz::scratch() + "/recv.bin";
    bool honest = d[0] & 1;
    Bytes file;
    fuzz::Input in{d + 1, n - 1};
    if (honest) {
        // Up to four blocks, the last filled up as a sender fills it.
        size_t len = in.next() % (4 * kBlock + 1);
        if (len > in.n - in.i) len = in.n - in.i;
        file.assign(in.d + in.i, in.d + in.i + len);
        in.i += len;
        file.resize((file.size() + kBlock - 1) / kBlock * kBlock, 0x1A);
    }
    std::atomic<bool> done{false};
    std::thread remote([&] {
        if (honest)
            honest_remote(fd, in, file);
        else
            raw_remote(fd, in);
        fuzz::give_up(fd, done);
    });
    int rc = xm_recv(0, path.c_str(), fuzz::no_status, 27);
    done = true;
    remote.join();
    std::string got = received(path);
    if (got.size() % kBlock != 0) abort();  // a block written in part
    if (honest && rc == kXmOk && got != std::string(file.begin(), file.end())) abort();
    return 0;
}
