// The hex view drawing into grids of several sizes fenced by guard cells:
// the rows it gives, the same whatever pieces the bytes come in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fenced_grid.h"
#include "lineio/decode.h"
#include "platform/window/window.h"

namespace {

constexpr int kMaxR = 16, kMaxC = 80;

struct View : FencedGrid<kMaxR, kMaxC> {
    HexState st;

    View(int rows, int cols) { reset(rows, cols, 0x1E); }
    void feed(const std::string& s) {
        hex_feed(&st, &g, reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    }
    std::string row(int r) const {
        return std::string(reinterpret_cast<const char*>(g.ch + r * kW),
                           static_cast<size_t>(g.cols));
    }
    // Every cell of the grid in the grid's attribute.
    bool base_attrs() const {
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.cols; ++c)
                if (g.at[r * kW + c] != g.base) return false;
        return true;
    }
    bool same(const View& o) const {
        return std::memcmp(ch, o.ch, sizeof ch) == 0 && std::memcmp(at, o.at, sizeof at) == 0 &&
               g.row == o.g.row && g.col == o.g.col && st.off == o.st.off && st.used == o.st.used &&
               st.per == o.st.per;
    }
};

// A row as the view should show it, padded with blanks to cols.
std::string line(const std::string& s, int cols) {
    return s + std::string(static_cast<size_t>(cols) - s.size(), ' ');
}

std::string bytes(int from, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(from + i);
    return s;
}

const std::string kRed = "\x1b[31mred\x1b[0m\r\nAB";

struct HexCase {
    const char* what;
    int rows, cols;
    std::string input;
    std::vector<std::string> shown;  // the grid's rows afterwards, unpadded
    int row, col;                    // the cursor afterwards
};

// clang-format off
const std::vector<HexCase> kHex = {
    {"a coloured line, nothing acted on", 3, 78, kRed,
     {"0000: 1B 5B 33 31 6D 72 65 64 1B 5B 30 6D 0D 0A 41 42  .[31mred.[0m..AB", "", ""}, 0, 54},
    {"a lone byte shows at once", 3, 78, "A",
     {"0000: 41                                               A", "", ""}, 0, 9},
    {"the 17th byte begins a row", 3, 78, kRed + "\b",
     {"0000: 1B 5B 33 31 6D 72 65 64 1B 5B 30 6D 0D 0A 41 42  .[31mred.[0m..AB",
      "0010: 08                                               .", ""}, 1, 9},
    {"71 columns are enough for 16", 2, 71, bytes('0', 16),
     {"0000: 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F  0123456789:;<=>?", ""}, 0, 54},
    {"70 columns give 8 a row", 3, 70, bytes('A', 11),
     {"0000: 41 42 43 44 45 46 47 48  ABCDEFGH", "0008: 49 4A 4B                 IJK", ""}, 1, 15},
    {"39 columns give 8 a row", 2, 39, bytes(0x7C, 8),
     {"0000: 7C 7D 7E 7F 80 81 82 83  |}~.....", ""}, 0, 30},
    {"38 columns are too few: nothing drawn", 2, 38, kRed, {"", ""}, 0, 0},
    {"the bottom row full stays until the next byte", 2, 78, bytes('a', 32),
     {"0000: 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70  abcdefghijklmnop",
      "0010: 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F 80  qrstuvwxyz{|}~.."}, 1, 54},
    {"then the grid scrolls up", 2, 78, bytes('a', 34),
     {"0010: 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F 80  qrstuvwxyz{|}~..",
      "0020: 81 82                                            .."}, 1, 12},
    {"a one-row grid scrolls every row", 1, 39, bytes('a', 17),
     {"0010: 71                       q"}, 0, 9},
};
// clang-format on

TEST(HexView, RowsOfInput) {
    for (const HexCase& t : kHex) {
        SCOPED_TRACE(t.what);
        View v(t.rows, t.cols);
        v.feed(t.input);
        for (int r = 0; r < t.rows; ++r)
            EXPECT_EQ(v.row(r), line(t.shown[r], t.cols)) << "row " << r;
        EXPECT_EQ(v.g.row, t.row);
        EXPECT_EQ(v.g.col, t.col);
        EXPECT_EQ(v.st.off, t.input.size());
        EXPECT_TRUE(v.base_attrs());
        EXPECT_TRUE(v.fenced());
    }
}

// Byte by byte, and cut in two at every point, the cells, cursor and state
// are those of the whole.
TEST(HexView, PiecesGiveTheSameCells) {
    for (const HexCase& t : kHex) {
        SCOPED_TRACE(t.what);
        View whole(t.rows, t.cols), each(t.rows, t.cols);
        whole.feed(t.input);
        for (char c : t.input) each.feed(std::string(1, c));
        EXPECT_TRUE(whole.same(each));
        for (size_t a = 0; a <= t.input.size(); ++a) {
            View two(t.rows, t.cols);
            two.feed(t.input.substr(0, a));
            two.feed(t.input.substr(a));
            EXPECT_TRUE(whole.same(two)) << "cut at " << a;
        }
    }
}

// Every byte value, 16 rows of 16: the figures, and the character column
// showing 20h-7Eh as themselves and all else as a dot.
TEST(HexView, EveryByteValue) {
    View v(16, 78);
    v.feed(bytes(0, 256));
    const char* chars[16] = {
        "................", "................",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
        "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~.",
        "................", "................",  "................",  "................",
        "................", "................",  "................",  "................",
    };
    for (int r = 0; r < 16; ++r) {
        std::string figures;
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04X: ", r * 16);
        figures = buf;
        for (int k = 0; k < 16; ++k) {
            std::snprintf(buf, sizeof buf, "%02X ", r * 16 + k);
            figures += buf;
        }
        EXPECT_EQ(v.row(r), line(figures + " " + chars[r], 78)) << "row " << r;
    }
    EXPECT_TRUE(v.fenced());
}

TEST(HexView, OffsetWrapsAfterFFFFh) {
    View v(3, 78);
    v.st.off = 0xFFF0;
    v.feed(bytes('a', 17));
    EXPECT_EQ(v.row(0).substr(0, 9), "FFF0: 61 ");
    EXPECT_EQ(v.row(1).substr(0, 9), "0000: 71 ");
    EXPECT_EQ(v.st.off, 0x10001u);
}

// The view begins on the cursor's row at column 0, else on the next one;
// the rows above are kept.
TEST(HexView, FirstRowAfterTheText) {
    struct {
        const char* what;
        int row, col;
        int shown_at;  // the row of the view's first row
        bool scrolled;
    } cases[] = {
        {"at column 0: that row", 1, 0, 1, false},
        {"after text: the next row", 0, 5, 1, false},
        {"after text on the last row: scrolled", 2, 3, 2, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        View v(3, 78);
        for (int r = 0; r < 3; ++r) std::memset(v.g.ch + r * View::kW, '0' + r, 78);
        v.g.row = t.row;
        v.g.col = t.col;
        v.feed("Z");
        EXPECT_EQ(v.row(t.shown_at),
                  line("0000: 5A                                               Z", 78));
        int first = t.scrolled ? 1 : 0;
        for (int r = 0; r < t.shown_at; ++r)
            EXPECT_EQ(v.row(r), std::string(78, static_cast<char>('0' + r + first))) << r;
        EXPECT_EQ(v.g.row, t.shown_at);
        EXPECT_TRUE(v.fenced());
    }
}

TEST(HexView, WidthChangeBeginsANewRow) {
    View v(3, 78);
    v.feed("ab");
    v.g.cols = 39;  // the same cells, narrower
    v.feed("c");
    EXPECT_EQ(v.row(0).substr(0, 12), "0000: 61 62 ");
    EXPECT_EQ(v.row(1), line("0002: 63                       c", 39));
    // Too narrow for a while: the row is not carried on after it.
    View w(3, 78);
    w.feed("ab");
    w.g.cols = 38;
    w.feed("c");
    w.g.cols = 78;
    w.feed("d");
    EXPECT_EQ(w.row(0).substr(0, 12), "0000: 61 62 ");
    EXPECT_EQ(w.row(1), line("0003: 64                                               d", 78));
}

// A grid too small, or without rows or cells, is not drawn in; the offset
// counts on, and a grid that fits again carries on from it.
TEST(HexView, NoRoomDrawsNothing) {
    struct {
        const char* what;
        int rows, cols;
        bool cells;
    } cases[] = {
        {"38 columns", 3, 38, true},
        {"no rows", 0, 78, true},
        {"no cells", 3, 78, false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        View v(t.rows, t.cols);
        if (!t.cells) v.g.ch = v.g.at = nullptr;
        v.feed(kRed);
        hex_end(&v.st, &v.g);
        v.feed("x");
        EXPECT_EQ(v.st.off, 1u);
        EXPECT_EQ(v.g.row, 0);
        EXPECT_EQ(v.g.col, 0);
        if (!t.cells) v.g.ch = v.ch + View::kW + 1, v.g.at = v.at + View::kW + 1;
        for (int r = 0; r < t.rows; ++r) EXPECT_EQ(v.row(r), std::string(t.cols, ' '));
        EXPECT_TRUE(v.fenced());
    }
    View v(2, 38);
    v.feed("abc");
    v.g.cols = 39;
    v.feed("d");
    EXPECT_EQ(v.row(0), line("0003: 64                       d", 39));
}

TEST(HexView, EndLeavesTheCursorOnARowOfItsOwn) {
    struct {
        const char* what;
        int fed;
        int row;  // the cursor's row afterwards, at column 0
        std::string last;
    } cases[] = {
        {"a row begun: the next row", 3, 1, ""},
        {"a full row: the next row", 16, 1, ""},
        {"the last row: scrolled, a blank row", 20, 1, ""},
        {"nothing fed: the cursor stays", 0, 0, ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        View v(2, 78);
        v.feed(bytes('a', t.fed));
        hex_end(&v.st, &v.g);
        EXPECT_EQ(v.g.row, t.row);
        EXPECT_EQ(v.g.col, 0);
        EXPECT_EQ(v.row(1), line(t.last, 78));
        EXPECT_EQ(v.st.off, 0u);
        EXPECT_TRUE(v.fenced());
    }
    // Fed again, the view starts over on that row.
    View v(2, 78);
    v.feed("ab");
    hex_end(&v.st, &v.g);
    v.feed("c");
    EXPECT_EQ(v.row(1), line("0000: 63                                               c", 78));
}

// Through the window adapter: a receive window's 78 inside columns hold a
// 16-byte row and its border is left alone.
TEST(HexView, DrawsAWindowsInside) {
    WINDOW w;
    ASSERT_EQ(defs_wn(&w, 2, 0, 5, 80, WN_SINGLE), 0);
    w.attr = 0x17;
    ASSERT_EQ(set_wn(&w), 1);
    HexState st;
    AnsiGrid g = ansi_grid(&w);
    const std::string in = kRed + "!";
    hex_feed(&st, &g, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()));
    ansi_done(g, &w);
    Video& v = pc_vid();
    std::string r0(reinterpret_cast<char*>(&v.ch[3][1]), 78),
        r1(reinterpret_cast<char*>(&v.ch[4][1]), 78);
    EXPECT_EQ(r0,
              line("0000: 1B 5B 33 31 6D 72 65 64 1B 5B 30 6D 0D 0A 41 42  .[31mred.[0m..AB", 78));
    EXPECT_EQ(r1, line("0010: 21                                               !", 78));
    EXPECT_EQ(v.at[4][60], 0x17);
    EXPECT_EQ(v.ch[3][0], 0xB3);
    EXPECT_EQ(v.ch[3][79], 0xB3);
    EXPECT_EQ(v.ch[2][0], 0xDA);
    EXPECT_EQ(w.crow, 1);
    EXPECT_EQ(w.ccol, 9);
    unset_wn(&w);
}

}  // namespace
