// The hex view: every received byte as two hex figures and as a character,
// in rows of 16 (or 8) with their offset; no byte is acted on, so the view
// shows exactly what a device sent, escapes and line ends included.
#include <cstring>

#include "lineio/decode.h"

namespace {

constexpr char kFigures[] = "0123456789ABCDEF";
constexpr int kFirst = 6;  // the column of the first byte's figures

uint8_t* cell(uint8_t* plane, const AnsiGrid* g, int r, int c) {
    return plane + r * g->stride + c;
}

bool drawable(const AnsiGrid* g) {
    return g->ch && g->at && g->rows > 0 && hex_per_row(g->cols) > 0;
}

void blank_row(AnsiGrid* g, int r) {
    std::memset(cell(g->ch, g, r, 0), ' ', static_cast<size_t>(g->cols));
    std::memset(cell(g->at, g, r, 0), g->base, static_cast<size_t>(g->cols));
}

// The cursor to column 0 of the next row; past the last the grid scrolls
// up and a blank row comes in.
void next_row(AnsiGrid* g) {
    g->col = 0;
    if (g->row + 1 < g->rows) {
        ++g->row;
        return;
    }
    for (int r = 0; r + 1 < g->rows; ++r) {
        std::memmove(cell(g->ch, g, r, 0), cell(g->ch, g, r + 1, 0), static_cast<size_t>(g->cols));
        std::memmove(cell(g->at, g, r, 0), cell(g->at, g, r + 1, 0), static_cast<size_t>(g->cols));
    }
    blank_row(g, g->row);
}

// A blank row with the offset of its first byte.
void begin_row(HexState* st, AnsiGrid* g, int per) {
    if (st->used != 0 || g->col != 0) next_row(g);
    blank_row(g, g->row);
    uint8_t* ch = cell(g->ch, g, g->row, 0);
    for (int k = 0; k < 4; ++k) ch[k] = kFigures[st->off >> (12 - 4 * k) & 0xF];
    ch[4] = ':';
    st->used = 0;
    st->per = static_cast<uint8_t>(per);
}

bool row_open(const HexState* st, int per) {
    return st->used != 0 && st->used < st->per && st->per == per;
}

// A run that begins as many rows as the grid has or more fills every row
// with rows of its own: the bytes of the rows that would scroll out of
// sight in the same run are counted, not drawn, and the rows left begin at
// the top. A flood then costs a grid's rows per run, not a scroll per row.
void skip_unseen(HexState* st, AnsiGrid* g, int per, const uint8_t** s, int* n) {
    int left = row_open(st, per) ? per - st->used : 0;
    if (*n <= left) return;
    int rows = (*n - left + per - 1) / per;
    if (rows < g->rows) return;
    int skip = left + (rows - g->rows) * per;
    st->off += static_cast<uint32_t>(skip);
    st->used = 0;
    g->row = g->col = 0;
    *s += skip;
    *n -= skip;
}

}  // namespace

int hex_per_row(int cols) {
    return cols >= kHexWide ? 16 : cols >= kHexNarrow ? 8 : 0;
}

void hex_feed(HexState* st, AnsiGrid* g, const uint8_t* s, int n) {
    if (!drawable(g)) {
        st->off += static_cast<uint32_t>(n);
        st->used = 0;
        return;
    }
    int per = hex_per_row(g->cols);
    if (g->row < 0 || g->row >= g->rows) g->row = g->row < 0 ? 0 : g->rows - 1;
    skip_unseen(st, g, per, &s, &n);
    for (int i = 0; i < n; ++i) {
        if (!row_open(st, per)) begin_row(st, g, per);
        uint8_t b = s[i];
        uint8_t* ch = cell(g->ch, g, g->row, 0);
        ch[kFirst + 3 * st->used] = kFigures[b >> 4];
        ch[kFirst + 3 * st->used + 1] = kFigures[b & 0xF];
        ch[kFirst + 3 * per + 1 + st->used] = b >= 0x20 && b < 0x7F ? b : '.';
        ++st->used;
        ++st->off;
    }
    if (n > 0) g->col = kFirst + 3 * st->used;
}

void hex_end(HexState* st, AnsiGrid* g) {
    if (st->used != 0 && drawable(g)) next_row(g);
    *st = HexState{};
}
