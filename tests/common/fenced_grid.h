// A grid for the ANSI machine inside a screen of guard cells, so that a
// test or a fuzz target can tell that nothing was drawn outside it.
#pragma once

#include <cstdint>
#include <cstring>

#include "lineio/decode.h"

// Room for grids of up to Rows x Cols, one guard cell all round.
template <int Rows, int Cols>
struct FencedGrid {
    static constexpr int kW = Cols + 2, kH = Rows + 2;
    static constexpr uint8_t kGuard = 0x5A;
    uint8_t ch[kH * kW], at[kH * kW];
    AnsiGrid g;

    // A blank grid of rows x cols in base; the guards around it. The grid
    // points into this record's own cells: a record is reset, never copied.
    void reset(int rows, int cols, uint8_t base) {
        std::memset(ch, kGuard, sizeof ch);
        std::memset(at, kGuard, sizeof at);
        g = AnsiGrid{};
        g.ch = ch + kW + 1;
        g.at = at + kW + 1;
        g.stride = kW;
        g.rows = rows;
        g.cols = cols;
        g.base = base;
        for (int r = 0; r < rows; ++r) {
            std::memset(g.ch + r * kW, ' ', static_cast<size_t>(cols));
            std::memset(g.at + r * kW, base, static_cast<size_t>(cols));
        }
    }
    // Every cell outside the grid as reset left it.
    bool fenced() const {
        for (int r = 0; r < kH; ++r)
            for (int c = 0; c < kW; ++c) {
                bool in = r >= 1 && r <= g.rows && c >= 1 && c <= g.cols;
                if (!in && (ch[r * kW + c] != kGuard || at[r * kW + c] != kGuard)) return false;
            }
        return true;
    }
};
