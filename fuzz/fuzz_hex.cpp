// The hex view fed any bytes, drawing into a grid of a size drawn from the
// input (none too small to draw in) inside a screen of guard cells, from a
// cursor drawn from the input. Nothing is drawn outside the grid and its
// cursor stays inside it. The same bytes fed again in two or three pieces
// cut at points drawn from the input give the same cells, cursor and
// state, and so does the end of the view after them. Input: rows, columns,
// the grid's attribute, the cursor's row and column, two cut points, then
// the line's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fenced_grid.h"
#include "fuzz_common.h"
#include "lineio/decode.h"

namespace {

struct Run : FencedGrid<kRows, kCols> {
    HexState st;
    int row0 = 0, col0 = 0;

    void start(int rows, int cols, uint8_t base, int row, int col) {
        reset(rows, cols, base);
        st = HexState{};
        g.row = rows ? row % rows : 0;
        g.col = cols ? col % cols : 0;
        row0 = g.row;
        col0 = g.col;
    }

    void feed(const uint8_t* s, int n) {
        uint32_t off = st.off;
        hex_feed(&st, &g, s, n);
        if (st.off != off + static_cast<uint32_t>(n)) abort();
        inside();
    }

    void end() {
        hex_end(&st, &g);
        inside();
    }

    // A grid the view draws in keeps the cursor inside; one too small
    // keeps it where it was put.
    void inside() const {
        if (g.rows > 0 && hex_per_row(g.cols) > 0) {
            if (g.row < 0 || g.row >= g.rows || g.col < 0 || g.col >= g.cols) abort();
        } else if (g.row != row0 || g.col != col0) {
            abort();
        }
        if (!fenced()) abort();
    }
};

bool same(const Run& a, const Run& b) {
    return std::memcmp(a.ch, b.ch, sizeof a.ch) == 0 && std::memcmp(a.at, b.at, sizeof a.at) == 0 &&
           a.g.row == b.g.row && a.g.col == b.g.col && a.st.off == b.st.off &&
           a.st.used == b.st.used && a.st.per == b.st.per;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    int rows = in.next() % (kRows + 1), cols = in.next() % (kCols + 1);
    uint8_t base = in.next();
    int row = in.next(), col = in.next();
    auto [s, n, a, b] = fuzz::cuts(&in);

    static Run whole, pieces;
    whole.start(rows, cols, base, row, col);
    whole.feed(s, n);

    pieces.start(rows, cols, base, row, col);
    pieces.feed(s, a);
    pieces.feed(s + a, b - a);
    pieces.feed(s + b, n - b);
    if (!same(whole, pieces)) abort();

    whole.end();
    pieces.end();
    if (!same(whole, pieces)) abort();
    return 0;
}
