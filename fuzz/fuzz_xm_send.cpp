// The XMODEM sender against a receiver that answers with the input's bytes.
// Input: the file's length (up to six blocks) and bytes, then chunks of
// [length][bytes], one after each thing the sender puts on the line. The
// sender may fail, but every frame it sends must carry the data of its block.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fuzz_line.h"
#include "platform/comm/xmodem.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 1) return 0;
    int fd = fuzz::line_peer();
    fuzz::line_quiet(fd);
    size_t i = 0;
    size_t len = d[i++] * 3 % (kMaxBlocks * kBlock + 1);
    if (len > n - i) len = n - i;
    std::string file(reinterpret_cast<const char*>(d + i), len);
    i += len;
    std::string path = fuzz::put_file("send.bin", d + 1, len);
    std::string line;
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        size_t j = i;
        while (j < n && !done) {
            line += fuzz::take(fd, 60, 5);
            size_t k = d[j++];
            if (k > n - j) k = n - j;
            fuzz::put(fd, d + j, k);
            j += k;
        }
        fuzz::give_up(fd, done, &line);
    });
    xm_send(0, path.c_str(), 0, fuzz::no_status, 27);
    done = true;
    receiver.join();
    check_frames(line, file);
    return 0;
}
