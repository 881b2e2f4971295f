// The XMODEM sender's machine against a receiver that answers with the
// input's bytes, in virtual time. Input: the file's length (up to six
// blocks) and bytes, then chunks of [length][bytes], one at the start and
// one after each thing the sender puts on the line; where the receiver has
// nothing to say, the machine's time-outs come. The sender may fail, but
// every frame it sends must carry the data of its block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "xm_play.h"

namespace {

constexpr size_t kMaxBlocks = 6;

// The data block number blk must carry: the file's bytes, zero-filled.
void expected(const std::string& file, int blk, uint8_t* out) {
    memset(out, 0, kBlock);
    size_t at = static_cast<size_t>(blk - 1) * kBlock;
    if (at < file.size()) memcpy(out, file.data() + at, std::min<size_t>(kBlock, file.size() - at));
}

// Read in order, each whole and valid frame in what the sender sent must
// hold the data of its block of the file. A frame is skipped whole, so data
// that happens to look like a frame is never taken for one.
void check_frames(const std::string& line, const std::string& file) {
    size_t blocks = (file.size() + kBlock - 1) / kBlock;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(line.data());
    size_t i = 0;
    while (i < line.size()) {
        size_t step = 1;
        for (bool crc : {true, false}) {
            size_t body = static_cast<size_t>(xm_body_len(kBlock, crc));
            if (p[i] != kSoh || i + 1 + body > line.size()) continue;
            if (xm_check(p + i + 1, kBlock, crc) != kFrameOk) continue;
            int blk = p[i + 1];
            if (blk < 1 || static_cast<size_t>(blk) > blocks) abort();  // a block beyond the file
            uint8_t want[kBlock];
            expected(file, blk, want);
            if (memcmp(p + i + 3, want, kBlock) != 0) abort();
            step = 1 + body;
            break;
        }
        i += step;
    }
}

// A chunk of the input at the start and after each thing put on the line.
struct Receiver {
    fuzz::Input in;
    size_t heard = 0;
    bool begun = false;
    std::string operator()(XmPlay& p) {
        if ((begun && p.line.size() == heard) || !in.more()) return {};
        begun = true;
        heard = p.line.size();
        size_t k = in.next();
        if (k > in.n - in.i) k = in.n - in.i;
        std::string s(reinterpret_cast<const char*>(in.d + in.i), k);
        in.i += k;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 1) return 0;
    size_t i = 0;
    size_t len = d[i++] * 3 % (kMaxBlocks * kBlock + 1);
    if (len > n - i) len = n - i;
    XmPlay p;
    p.file.assign(reinterpret_cast<const char*>(d + i), len);
    i += len;
    p.remote = Receiver{fuzz::Input{d + i, n - i}};
    static XmSend s;
    xs_start(s, xm_timing);
    if (xm_play(s, xs_step, p) < 0) abort();  // the machine never ended
    check_frames(p.line, p.file);
    return 0;
}
