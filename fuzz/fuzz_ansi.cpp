// The display decoders fed any bytes: UTF-8 (when the input asks for it)
// then the ANSI machine, drawing into a grid of a size drawn from the input
// inside a screen of guard cells. Nothing is drawn outside the grid and its
// cursor stays inside it. The same bytes fed again in two or three pieces
// cut at points drawn from the input, and a byte at a time (no sequence is
// then whole in a piece, so each is read byte by byte), give the same
// cells, cursor and plain text; the controls of the plain text are where
// the machine says they went. Input: rows, columns, the grid's attribute,
// a flags byte (bit 0 UTF-8 first), two cut points, then the line's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fenced_grid.h"
#include "fuzz_common.h"
#include "lineio/decode.h"

namespace {

struct Run : FencedGrid<kRows, kCols> {
    AnsiState st;
    Utf8Dec u;
    std::vector<uint8_t> plain;

    void start(int rows, int cols, uint8_t base) {
        reset(rows, cols, base);
        st = AnsiState{};
        u = Utf8Dec{};
        plain.clear();
    }

    void feed(const uint8_t* s, int n, bool utf8) {
        std::vector<uint8_t> mid;
        if (utf8) {
            mid.resize(2 * static_cast<size_t>(n) + 1);
            mid.resize(static_cast<size_t>(utf8_feed(&u, s, n, mid.data())));
            if (mid.size() > 2 * static_cast<size_t>(n)) abort();
            s = mid.data();
            n = static_cast<int>(mid.size());
        }
        size_t at0 = plain.size();
        plain.resize(at0 + static_cast<size_t>(n));
        std::vector<int> ctl(static_cast<size_t>(n) + 1);
        int nctl = -1;
        int k = ansi_feed_ctl(&st, &g, s, n, plain.data() + at0, ctl.data(), &nctl);
        if (k < 0 || k > n) abort();
        plain.resize(at0 + static_cast<size_t>(k));
        // The marks are the places of the plain text's controls, all of them.
        int marked = 0;
        for (int i = 0; i < k; ++i) {
            if (plain[at0 + static_cast<size_t>(i)] >= 0x20) continue;
            if (marked >= nctl || ctl[static_cast<size_t>(marked)] != i) abort();
            ++marked;
        }
        if (marked != nctl) abort();
        if (g.row < 0 || g.row >= g.rows || g.col < 0 || g.col >= g.cols) abort();
    }
};

bool same(const Run& a, const Run& b) {
    return std::memcmp(a.ch, b.ch, sizeof a.ch) == 0 && std::memcmp(a.at, b.at, sizeof a.at) == 0 &&
           a.g.row == b.g.row && a.g.col == b.g.col && a.plain == b.plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    int rows = 1 + in.next() % kRows, cols = 1 + in.next() % kCols;
    uint8_t base = in.next();
    bool utf8 = in.next() & 1;
    auto [s, n, a, b] = fuzz::cuts(&in);

    static Run whole, pieces, bytes;
    whole.start(rows, cols, base);
    whole.feed(s, n, utf8);
    if (!whole.fenced()) abort();

    pieces.start(rows, cols, base);
    pieces.feed(s, a, utf8);
    pieces.feed(s + a, b - a, utf8);
    pieces.feed(s + b, n - b, utf8);
    if (!pieces.fenced()) abort();
    if (!same(whole, pieces)) abort();

    bytes.start(rows, cols, base);
    for (int i = 0; i < n; ++i) bytes.feed(s + i, 1, utf8);
    if (!bytes.fenced()) abort();
    if (!same(whole, bytes)) abort();
    return 0;
}
