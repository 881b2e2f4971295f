// The decoders of modern devices' output: the ANSI machine drawing into a
// small grid fenced by guard cells, and UTF-8 into code page 437.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fenced_grid.h"
#include "lineio/decode.h"
#include "platform/window/window.h"

namespace {

// ---------------------------------------------------------------- ANSI

constexpr int kR = 4, kC = 8;  // the grid

// Pairs one parser state with one grid, so a sequence cut between two feed() calls carries on in
// the next. Cells are addressed as r * kW + c: kW is the distance between the starts of two rows
// and kC only the visible width, and mixing them up would read the wrong cells.
struct Screen : FencedGrid<kR, kC> {
    AnsiState st;
    // Gathers the bytes ansi_feed hands back as plain text, over all the feed() calls on this
    // Screen.
    std::string plain;

    // The base attribute is what SGR 0, 39 and 49 go back to. With 0x07 that is light grey on
    // black, the value the table expects wherever no colour is in force.
    explicit Screen(uint8_t base = 0x07) { reset(kR, kC, base); }
    // Rows of letters: abcdefgh, ijklmnop, ...
    void letters() {
        // Codes run on from row to row without stopping at 'z': row 3 starts at 'a' + 24 = 'y' and
        // its last cell is 'a' + 31 = 0x80, which is why L3 ends in 7Fh and 80h. Attributes are
        // left at the base.
        for (int r = 0; r < kR; ++r)
            for (int c = 0; c < kC; ++c) g.ch[r * kW + c] = static_cast<uint8_t>('a' + r * kC + c);
    }
    void feed(const std::string& s) {
        // Each input byte gives at most one byte of plain text, so the input's size is enough; the
        // extra byte keeps the vector from being empty when the input is.
        std::vector<uint8_t> out(s.size() + 1);
        int n = ansi_feed(&st, &g, reinterpret_cast<const uint8_t*>(s.data()),
                          static_cast<int>(s.size()), out.data());
        // n may be less than the input's length, or zero while a sequence is being read, so only
        // the first n bytes of out mean anything.
        plain.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
    }
    std::string row(int r) const {
        // The length is given outright because a row is not a terminated string and is followed by
        // cells outside the visible grid.
        return std::string(reinterpret_cast<const char*>(g.ch + r * kW), kC);
    }
    uint8_t attr(int r, int c) const { return g.at[r * kW + c]; }
};

// An attribute holds the background in its high four bits and the foreground in its low four, in
// the PC's colour order. For example, 44;33 is ANSI blue (4, PC 1) behind ANSI yellow (3, PC 6),
// so 0x16. Bold adds 8 to the foreground: 1;32 is green 2 + 8 = 0x0A.
struct Cell {
    int row, col;
    uint8_t attr;
};

// Each case is run twice, once with its input whole and once a byte at a time, so an entry has to
// hold for both.
struct AnsiCase {
    const char* what;
    bool letters;  // the grid starts full of letters, else blank
    std::string input;
    // Must have kR entries of kC characters each: the test indexes it up to kR without looking at
    // its size.
    std::vector<std::string> rows;  // the grid's rows afterwards
    // The column stays below kC, because a byte put in the last column moves the cursor on at
    // once. An x at row 0, column 7 leaves it at 1, 0; in the bottom right cell it also scrolls,
    // so the x is found in row 2 and the cursor at 3, 0.
    int row, col;                   // the cursor afterwards
    // May be empty, and then the case says nothing about colours. Positions are those after any
    // scrolling.
    std::vector<Cell> attrs;        // cells whose attribute matters
};

// Kept apart from the text after it because a hex escape in C++ takes in every hex digit that
// follows: "\x1bc" would be read as one number, not as ESC and c. It and the strings below must
// stay above kAnsi, since globals in one source file are initialised in the order they are
// written.
const std::string E = "\x1b";
// Parentheses, not braces, choose the constructor that repeats a character: kC spaces, one blank
// row.
const std::string B8(kC, ' ');
// The rows of letters() as they start.
const std::string L0 = "abcdefgh", L1 = "ijklmnop", L2 = "qrstuvwx", L3 = "yz{|}~\x7f\x80";

// One case a line: what it shows, whether the grid starts full of letters
// (abcdefgh, ijklmnop, ...), the input, the rows afterwards, the cursor,
// and the cells whose attribute matters.
// clang-format off
const std::vector<AnsiCase> kAnsi = {
    // ------------------------------------------------ SGR
    {"red then reset", false, E + "[31mR" + E + "[0mN", {"RN      ", B8, B8, B8}, 0, 2, {{0, 0, 0x04}, {0, 1, 0x07}}},
    {"bold green is bright green", false, E + "[1;32mG", {"G       ", B8, B8, B8}, 0, 1, {{0, 0, 0x0A}}},
    {"bold on the default colour", false, E + "[1mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x0F}}},
    {"background and foreground in the PC's order", false, E + "[44;33mX" + E + "[46;35mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x16}, {0, 1, 0x35}}},
    {"bright colours 90-97 and 100-107", false, E + "[94mX" + E + "[0;101mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x09}, {0, 1, 0xC7}}},
    {"reverse and its end", false, E + "[7mX" + E + "[27mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x70}, {0, 1, 0x07}}},
    {"dim is the normal half; bold wins", false, E + "[97;2mX" + E + "[1mY" + E + "[22mZ", {"XYZ     ", B8, B8, B8}, 0, 3, {{0, 0, 0x07}, {0, 1, 0x0F}, {0, 2, 0x0F}}},
    {"39 and 49 are the grid's own colours", false, E + "[31;42m" + E + "[39mX" + E + "[49mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x27}, {0, 1, 0x07}}},
    {"underline and blink change nothing", false, E + "[4;5mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x07}}},
    {"CSI m alone resets", false, E + "[1;31;44mX" + E + "[mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x1C}, {0, 1, 0x07}}},
    {"256 colours: cube red, cube blue, grey", false, E + "[38;5;196mX" + E + "[38;5;21mY" + E + "[0;48;5;244mZ", {"XYZ     ", B8, B8, B8}, 0, 3, {{0, 0, 0x0C}, {0, 1, 0x01}, {0, 2, 0x87}}},
    {"256 colours 0-15 are the 16 colours", false, E + "[38;5;3mX" + E + "[38;5;12mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x06}, {0, 1, 0x09}}},
    {"true colour to the nearest", false, E + "[38;2;255;255;0mX" + E + "[38;2;10;20;200mY", {"XY      ", B8, B8, B8}, 0, 2, {{0, 0, 0x0E}, {0, 1, 0x01}}},
    {"colon forms", false, E + "[38:2::0:205:0mX" + E + "[38:5:4mY" + E + "[48:2:205:0:0mZ", {"XYZ     ", B8, B8, B8}, 0, 3, {{0, 0, 0x02}, {0, 1, 0x01}, {0, 2, 0x41}}},
    {"an extended colour cut short changes nothing", false, E + "[38;5mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x07}}},
    {"parameters after an extended colour still act", false, E + "[38;5;9;44mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x1C}}},
    {"an extended colour of another kind skips the kind alone", false, E + "[38;7;1mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x0F}}},
    {"a 256-colour index past 255 changes nothing", false, E + "[38;5;300;44mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x17}}},
    {"an extended colour cut by the parameters kept", false, E + "[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;38;5;9;31mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x07}}},
    {"parameters from 108 on change nothing", false, E + "[108;9999;31mX", {"X       ", B8, B8, B8}, 0, 1, {{0, 0, 0x04}}},
    // ------------------------------------------------ cursor
    {"CUB clipped at column 0", false, "ab" + E + "[10Dc", {"cb      ", B8, B8, B8}, 0, 1, {}},
    {"CUF clipped at the last column; the byte there wraps", false, E + "[99Cx", {"       x", B8, B8, B8}, 1, 0, {}},
    {"CUP", false, E + "[3;5Hx", {B8, B8, "    x   ", B8}, 2, 5, {}},
    {"CUP clipped; the last cell scrolls", false, E + "[99;99Hx", {B8, B8, "       x", B8}, 3, 0, {}},
    {"CUP 0;0 and HVP are home", false, "ab" + E + "[0;0Hx" + E + "[2;2fy", {"xb      ", " y      ", B8, B8}, 1, 2, {}},
    {"CUD and CUU", false, E + "[2Bx" + E + "[Ay", {B8, " y      ", "x       ", B8}, 1, 2, {}},
    {"CUU clipped at row 0, CUD at the last row", false, E + "[99Ax" + E + "[99By", {"x       ", B8, B8, " y      "}, 3, 2, {}},
    {"CHA, HPA and VPA, clipped", false, E + "[5Gx" + E + "[2`y" + E + "[3dz" + E + "[99G" + E + "[99d", {" y  x   ", B8, "  z     ", B8}, 3, 7, {}},
    {"CNL and CPL", false, "ab" + E + "[2Ex" + E + "[Fy", {"ab      ", "y       ", "x       ", B8}, 1, 1, {}},
    {"ESC 7 and ESC 8 keep the place and the colours", false, "ab" + E + "[31m" + E + "7" + E + "[0m" + E + "[3;3Hc" + E + "8d", {"abd     ", B8, "  c     ", B8}, 0, 3, {{0, 2, 0x04}, {2, 2, 0x07}}},
    {"CSI s and CSI u keep the place only", false, "ab" + E + "[31m" + E + "[s" + E + "[0m" + E + "[3;3Hc" + E + "[ud", {"abd     ", B8, "  c     ", B8}, 0, 3, {{0, 2, 0x07}}},
    {"ESC 8 with nothing saved is home", false, "ab" + E + "8x", {"xb      ", B8, B8, B8}, 0, 1, {}},
    {"CR is a new row; LF and TAB show nothing", false, "ab\rc\nd\te", {"ab      ", "cde     ", B8, B8}, 1, 3, {}},
    {"CR on the last row scrolls", false, "a\rb\rc\rd\re", {"b       ", "c       ", "d       ", "e       "}, 3, 1, {}},
    {"BS blanks the cell before; nothing at column 0", false, "\bab\bc", {"ac      ", B8, B8, B8}, 0, 2, {}},
    {"a run longer than a row wraps at the edge", false, "abcdefghij", {"abcdefgh", "ij      ", B8, B8}, 1, 2, {}},
    // ------------------------------------------------ erasing
    {"EL 0", true, E + "[2;4H" + E + "[K", {L0, "ijk     ", L2, L3}, 1, 3, {}},
    {"EL 1", true, E + "[2;4H" + E + "[1K", {L0, "    mnop", L2, L3}, 1, 3, {}},
    {"EL 2", true, E + "[2;4H" + E + "[2K", {L0, B8, L2, L3}, 1, 3, {}},
    {"ED 0", true, E + "[2;4H" + E + "[J", {L0, "ijk     ", B8, B8}, 1, 3, {}},
    {"ED 1", true, E + "[2;4H" + E + "[1J", {B8, "    mnop", L2, L3}, 1, 3, {}},
    {"ED 2 keeps the cursor", true, E + "[2;4H" + E + "[2J", {B8, B8, B8, B8}, 1, 3, {}},
    {"ED 3 does nothing here", true, E + "[3J", {L0, L1, L2, L3}, 0, 0, {}},
    {"erasing takes the current background", true, E + "[44m" + E + "[K", {B8, L1, L2, L3}, 0, 0, {{0, 0, 0x17}, {0, 7, 0x17}, {1, 0, 0x07}}},
    {"ECH", true, E + "[1;3H" + E + "[2X", {"ab  efgh", L1, L2, L3}, 0, 2, {}},
    {"ECH clipped at the edge", true, E + "[1;7H" + E + "[9X", {"abcdef  ", L1, L2, L3}, 0, 6, {}},
    // ------------------------------------------------ lines and characters
    {"IL", true, E + "[2;4H" + E + "[L", {L0, B8, L1, L2}, 1, 0, {}},
    {"IL past the bottom", true, E + "[2;4H" + E + "[9L", {L0, B8, B8, B8}, 1, 0, {}},
    {"DL", true, E + "[2;4H" + E + "[M", {L0, L2, L3, B8}, 1, 0, {}},
    {"DL two on the last row", true, E + "[4;1H" + E + "[2M", {L0, L1, L2, B8}, 3, 0, {}},
    {"ICH", true, E + "[1;3H" + E + "[2@", {"ab  cdef", L1, L2, L3}, 0, 2, {}},
    {"ICH past the edge", true, E + "[1;3H" + E + "[99@", {"ab      ", L1, L2, L3}, 0, 2, {}},
    {"DCH", true, E + "[1;3H" + E + "[2P", {"abefgh  ", L1, L2, L3}, 0, 2, {}},
    {"DCH past the edge", true, E + "[1;8H" + E + "[5P", {"abcdefg ", L1, L2, L3}, 0, 7, {}},
    // ------------------------------------------------ dropped whole
    {"OSC ended by BEL and by ST", false, "a" + E + "]0;title\aB" + E + "]8;;http://x" + E + "\\C", {"aBC     ", B8, B8, B8}, 0, 3, {}},
    {"DCS, APC, PM and SOS", false, "a" + E + "P1$r" + E + "\\b" + E + "_app" + E + "\\c" + E + "^pm" + E + "\\d" + E + "Xs" + E + "\\e", {"abcde   ", B8, B8, B8}, 0, 5, {}},
    {"a string's CR and text stay in it", false, "a" + E + "]2;x\ry\aB", {"aB      ", B8, B8, B8}, 0, 2, {}},
    {"private modes", false, "a" + E + "[?25lB" + E + "[?1049hC" + E + "[>4;1mD", {"aBCD    ", B8, B8, B8}, 0, 4, {{0, 3, 0x07}}},
    {"device queries and window reports", false, "a" + E + "[6n" + E + "[c" + E + "[>c" + E + "[5n" + E + "[18t" + E + "[0x" + "b", {"ab      ", B8, B8, B8}, 0, 2, {}},
    {"charsets, other escapes, intermediates", false, E + "(Bx" + E + "#8y" + E + "cz" + E + "Mw" + E + "[1 qv", {"xyzwv   ", B8, B8, B8}, 0, 5, {}},
    {"CAN ends a sequence; the rest is text", false, E + "[31\x18mx", {"mx      ", B8, B8, B8}, 0, 2, {{0, 0, 0x07}}},
    {"ESC inside CSI begins again", false, E + "[31" + E + "[32mx", {"x       ", B8, B8, B8}, 0, 1, {{0, 0, 0x02}}},
    {"a CR inside CSI acts", false, "a" + E + "[3\r1mx", {"a       ", "x       ", B8, B8}, 1, 1, {{1, 0, 0x04}}},
    {"ESC inside a string begins another sequence", false, E + "]0;t" + E + "[31mx", {"x       ", B8, B8, B8}, 0, 1, {{0, 0, 0x04}}},
    {"8-bit bytes are glyphs, 9Bh no CSI", false, "\x9b" "31m\x82", {"\x9b" "31m\x82   ", B8, B8, B8}, 0, 5, {}},
    {"a byte from 80h ends a sequence and shows", false, E + "[3\x82x", {"\x82x      ", B8, B8, B8}, 0, 2, {}},
};
// clang-format on

TEST(AnsiDisplay, SequencesGiveTheirCells) {
    for (const AnsiCase& t : kAnsi) {
        SCOPED_TRACE(t.what);
        // A new Screen for each case, so colours, a saved cursor or a half-read sequence cannot
        // pass from one case to the next.
        Screen s;
        if (t.letters) s.letters();
        s.feed(t.input);
        for (int r = 0; r < kR; ++r) EXPECT_EQ(s.row(r), t.rows[r]) << "row " << r;
        EXPECT_EQ(s.g.row, t.row);
        EXPECT_EQ(s.g.col, t.col);
        for (const Cell& c : t.attrs)
            EXPECT_EQ(s.attr(c.row, c.col), c.attr) << "cell " << c.row << "," << c.col;
        // The cell checks look only inside the grid. This one catches a write beyond it, which is
        // the risk in the cases with counts such as 99 that have to be clipped.
        EXPECT_TRUE(s.fenced());
    }
}

// The same input a byte at a time leaves the same grid.
TEST(AnsiDisplay, ByteAtATimeIsTheSame) {
    for (const AnsiCase& t : kAnsi) {
        SCOPED_TRACE(t.what);
        // Both start from the same grid and differ only in how the input is cut, so any difference
        // at the end comes from something the parser failed to keep in its state between calls.
        Screen whole, bytes;
        if (t.letters) {
            whole.letters();
            bytes.letters();
        }
        whole.feed(t.input);
        // Cuts the input at every possible place: between ESC and its next byte, inside a number,
        // and between the ESC and the backslash of a string's end.
        for (char c : t.input) bytes.feed(std::string(1, c));
        // sizeof measures the member itself, so ch and at have to stay arrays; were they pointers,
        // only the first few bytes would be compared.
        EXPECT_EQ(std::memcmp(whole.ch, bytes.ch, sizeof whole.ch), 0);
        EXPECT_EQ(std::memcmp(whole.at, bytes.at, sizeof whole.at), 0);
        EXPECT_EQ(whole.plain, bytes.plain);
        EXPECT_EQ(whole.g.row, bytes.g.row);
        EXPECT_EQ(whole.g.col, bytes.g.col);
    }
}

TEST(AnsiDisplay, PlainTextIsTheBytesOutsideSequences) {
    Screen s;
    // Mixes bytes that are text with ones that are not: the first BEL is text while the second
    // only ends the OSC, and the CR between 3 and 1 is inside a CSI yet still counts as text.
    s.feed("x\a\n" + E + "[1;31mab" + E + "]0;title\a" + E + "[6n\rc" + E + "[3\r1m" + E + "Pq" +
           E + "\\d");
    EXPECT_EQ(s.plain, "x\a\nab\rc\rd");
}

// ansi_feed_ctl gives what ansi_feed gives, and the place in the plain text
// of every control there: those in ground state, those inside a sequence
// (acted on), CAN and SUB outside one (inside one they end it and are not
// text), none of a string's.
TEST(AnsiDisplay, ControlsAreMarkedWhereTheyWent) {
    // The CR in the title belongs to the string and is lost, while the one inside the CSI is kept.
    // CAN comes after a finished sequence and is text; the first SUB cuts a CSI short and is not,
    // the second stands outside and is.
    const std::string in = "x\a\n" + E + "[1;31mab" + E + "]0;ti\rtle\a" + E + "[3\r1m\x18y" + E +
                           "[4\x1az\x1a\r\n\x82\x1f";
    Screen plain, marked;
    plain.feed(in);
    std::vector<uint8_t> out(in.size());
    // There can be no more controls than input bytes. Filling with -1, which is no position, makes
    // an entry that was never written show up in the comparison.
    std::vector<int> ctl(in.size(), -1);
    int nctl = -1;
    // The places in ctl count bytes of the plain text, not of the input: the CR inside the CSI is
    // byte 26 of the input but is reported as 5, after x, BEL, LF, a and b.
    int n = ansi_feed_ctl(&marked.st, &marked.g, reinterpret_cast<const uint8_t*>(in.data()),
                          static_cast<int>(in.size()), out.data(), ctl.data(), &nctl);
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), plain.plain);
    EXPECT_EQ(plain.plain, "x\a\nab\r\x18yz\x1a\r\n\x82\x1f");
    // ASSERT rather than EXPECT, because the next check uses nctl as the end of a range, and a
    // wrong count could take it outside the vector.
    ASSERT_EQ(nctl, 8);
    // 3, 4, 7 and 8 are the letters a, b, y and z. 12 is 82h, a glyph and not a control, so it is
    // passed over as well.
    EXPECT_EQ(std::vector<int>(ctl.begin(), ctl.begin() + nctl),
              (std::vector<int>{1, 2, 5, 6, 9, 10, 11, 13}));
    EXPECT_EQ(std::memcmp(plain.ch, marked.ch, sizeof plain.ch), 0);
    EXPECT_EQ(std::memcmp(plain.at, marked.at, sizeof plain.at), 0);
}

TEST(AnsiDisplay, UnendedStringIsGivenUpAtItsBound) {
    struct {
        const char* what;
        std::string lead;
        // How many q bytes follow the two bytes that open the string. With kAnsiStrMax of them the
        // bound is used up and Z is text; with one fewer, Z is itself the last byte the string
        // takes.
        int len;
        std::string row0;
    } cases[] = {
        {"OSC at the bound: the next byte is text", E + "]", kAnsiStrMax, "Z       "},
        {"OSC a byte short of it: still the string", E + "]", kAnsiStrMax - 1, B8},
        {"DCS at the bound", E + "P", kAnsiStrMax, "Z       "},
        {"SOS at the bound", E + "X", kAnsiStrMax, "Z       "},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        Screen s;
        s.feed(t.lead + std::string(static_cast<size_t>(t.len), 'q') + "Z");
        EXPECT_EQ(s.row(0), t.row0);
        // Wherever the row stays blank, Z was swallowed, so the plain text has to be empty too;
        // the q bytes appear in neither case.
        EXPECT_EQ(s.plain, t.row0 == B8 ? "" : "Z");
    }
}

TEST(AnsiDisplay, UnendedCsiIsGivenUpAtItsBound) {
    // 'x' is a final byte (a terminal report request, dropped) while the
    // sequence lasts, text once it is given up.
    Screen in, out;
    // The bound counts the bytes after the bracket. Here x is byte number kAnsiCsiMax and still
    // ends the sequence; in the next line one more semicolon has used the bound up before x
    // arrives.
    in.feed(E + "[" + std::string(kAnsiCsiMax - 1, ';') + "x");
    out.feed(E + "[" + std::string(kAnsiCsiMax, ';') + "x");
    EXPECT_EQ(in.row(0), B8);
    EXPECT_EQ(out.row(0), "x       ");
    EXPECT_EQ(out.plain, "x");
}

TEST(AnsiDisplay, ManyParametersStayBounded) {
    Screen s;
    std::string p;
    // Forty parameters, more than the parser keeps, each with a value too large to be an SGR code,
    // so neither their number nor their size may disturb anything.
    for (int i = 0; i < 40; ++i) p += "99999;";
    s.feed(E + "[" + p + "31mx");
    // Also shows that the sequence was read to its end. It has 243 bytes after the bracket, so
    // with a kAnsiCsiMax below that the parser would give up midway and the rest would appear in
    // the row as text.
    EXPECT_EQ(s.row(0), "x       ");
    EXPECT_EQ(s.attr(0, 0), 0x07);  // the 31 came after the parameters kept
    EXPECT_TRUE(s.fenced());
}

TEST(AnsiDisplay, GridWithoutCellsStillReadsSequences) {
    // Left as constructed, with no cells attached. The input prints, sets a colour, erases and
    // starts a new row, so each of these has to cope with having nowhere to draw, while the plain
    // text still comes out.
    AnsiGrid g;
    AnsiState st;
    const std::string in = "a" + E + "[31mb" + E + "[2J\rc";
    uint8_t out[32];
    int n = ansi_feed(&st, &g, reinterpret_cast<const uint8_t*>(in.data()),
                      static_cast<int>(in.size()), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), "ab\rc");
}

TEST(AnsiDisplay, ColoursTable) {
    // The 16 colours in the ANSI order come out in the PC's order.
    const int pc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(ansi_pc_colour(k), pc[k]) << k;
    // The colour cube starts at 16 and is indexed as 16 + 36r + 6g + b, each part from 0 to 5. 231
    // is therefore 5, 5, 5, and 46 is 16 + 30, which is 0, 5, 0: full green.
    EXPECT_EQ(ansi_pc_colour(16), 0);    // cube black
    EXPECT_EQ(ansi_pc_colour(231), 15);  // cube white
    EXPECT_EQ(ansi_pc_colour(46), 10);   // 00FF00
    // The greys start at 232 with level 8 and rise by 10: 250 is 8 + 180 = 188 and 240 is 8 + 80 =
    // 88.
    EXPECT_EQ(ansi_pc_colour(232), 0);   // grey 8
    // 188 is 41 away from E5h (229) and 61 away from 7Fh (127), so the lighter of the two greys
    // wins.
    EXPECT_EQ(ansi_pc_colour(250), 7);   // grey 188: nearer E5E5E5 than 7F7F7F
    EXPECT_EQ(ansi_pc_colour(240), 8);   // grey 88
    EXPECT_EQ(ansi_rgb_colour(0x5c, 0x5c, 0xff), 9);
    EXPECT_EQ(ansi_rgb_colour(200, 0, 200), 5);
}

// The adapter draws a shown window's inside and nothing of its border.
TEST(AnsiDisplay, WindowAdapterDrawsTheInside) {
    WINDOW w;
    // The size includes the border: 6 rows and 12 columns from row 3, column 10 end at row 8,
    // column 21, which leaves rows 4 to 7 and columns 11 to 20 for the inside.
    ASSERT_EQ(defs_wn(&w, 3, 10, 6, 12, WN_SINGLE), 0);
    // Set before the window is shown and the grid is made, since it is the base colour that SGR 0
    // must bring back: yellow on blue.
    w.attr = 0x1E;
    // Success is 1 here, but 0 for defs_wn above.
    ASSERT_EQ(set_wn(&w), 1);
    AnsiState st;
    AnsiGrid g = ansi_grid(&w);
    // The z goes to the bottom right inside cell, the place where clipping or scrolling by the
    // wrong size would spoil the border. Red is then set without a background, so A has to keep
    // the window's blue.
    const std::string in = E + "[99;99Hz" + E + "[1;1H" + E + "[31mA" + E + "[0mB";
    // The null output pointer says that the plain text is not wanted; the drawing is the same.
    ansi_feed(&st, &g, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()),
              nullptr);
    ansi_done(g, &w);
    // Screen coordinates from here on: the inside's row 0, column 0 is row 4, column 11 of the
    // screen.
    Video& v = pc_vid();
    EXPECT_EQ(v.ch[4][11], 'A');
    // Red (4) on the window's own blue (1). B, after the reset, is back at 0x1E.
    EXPECT_EQ(v.at[4][11], 0x14);
    EXPECT_EQ(v.ch[4][12], 'B');
    EXPECT_EQ(v.at[4][12], 0x1E);
    EXPECT_EQ(v.ch[6][20], 'z');  // the last cell scrolled up a row
    EXPECT_EQ(v.ch[3][10], 0xDA);
    EXPECT_EQ(v.ch[8][21], 0xD9);
    // The right border is the column next to z. It has to be unbroken after the scroll, which may
    // move only the inside.
    for (int r = 4; r < 8; ++r) EXPECT_EQ(v.ch[r][21], 0xB3) << r;
    // The cursor is relative to the inside: A and B were written from its top left corner, so
    // column 2.
    EXPECT_EQ(w.crow, 0);
    EXPECT_EQ(w.ccol, 2);
    unset_wn(&w);
}

// ---------------------------------------------------------------- UTF-8

std::string dec(const std::string& in, Utf8Dec* d = nullptr) {
    // Used when the caller passes no decoder, so that call starts afresh. A caller that passes one
    // can split a character over several calls. Nothing here ends the input, so a character left
    // unfinished gives no mark.
    Utf8Dec own;
    if (!d) d = &own;
    // One input byte can give two: 9Bh after C2h, fed by itself, becomes ESC and [, and a letter
    // that cuts a character short gives the mark and then itself.
    std::vector<uint8_t> out(2 * in.size() + 1);
    int n = utf8_feed(d, reinterpret_cast<const uint8_t*>(in.data()), static_cast<int>(in.size()),
                      out.data());
    return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

// Stands both for a valid character with no glyph in the code page and for a malformed piece of
// input.
const std::string M(1, static_cast<char>(kUtf8Mark));

// The number of marks follows from where a character stops being possible. E2 82 is a good
// beginning, so when A cuts it short the two bytes share one mark. After E0 an 80 is already
// wrong, so E0 is marked alone and each 80 then counts as a stray byte: three marks.
TEST(Utf8Decode, Cases) {
    struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"ASCII and controls are themselves", "a\r\n\x1b[0m\x7f", "a\r\n\x1b[0m\x7f"},
        {"e acute", "\xc3\xa9", "\x82"},
        {"sharp s", "\xc3\x9f", "\xe1"},
        {"no-break space", "\xc2\xa0", "\xff"},
        {"box drawing", "\xe2\x94\x80\xe2\x95\xac", "\xc4\xce"},
        {"full block", "\xe2\x96\x88", "\xdb"},
        {"pi and less-or-equal", "\xcf\x80\xe2\x89\xa4", "\xe3\xf3"},
        {"peseta", "\xe2\x82\xa7", "\x9e"},
        {"euro has no glyph", "\xe2\x82\xac", M},
        {"a smiley is not 01h", "\xe2\x98\xba", M},
        {"a house is not 7Fh", "\xe2\x8c\x82", M},
        {"pilcrow is not 14h", "\xc2\xb6", M},
        {"an emoji is one mark", "\xf0\x9f\x98\x80", M},
        {"C1 CSI is ESC [",
         "\xc2\x9b"
         "31m",
         "\x1b[31m"},
        {"C1 OSC and ST",
         "\xc2\x9d"
         "0;t\xc2\x9c",
         "\x1b]0;t\x1b\\"},
        {"lone continuation byte",
         "\x80"
         "a",
         M + "a"},
        {"C0 and C1 never start a character", "\xc0\x80\xc1\xbf", M + M + M + M},
        {"overlong three bytes", "\xe0\x80\x80", M + M + M},
        {"overlong three bytes at the top", "\xe0\x9f\xbf", M + M + M},
        {"overlong four bytes", "\xf0\x80\x80\x80", M + M + M + M},
        {"surrogate", "\xed\xa0\x80", M + M + M},
        {"above U+10FFFF", "\xf4\x90\x80\x80", M + M + M + M},
        {"F5 and FF", "\xf5\xff", M + M},
        {"cut short by ASCII",
         "\xe2\x82"
         "A",
         M + "A"},
        {"cut short at once",
         "\xe2"
         "A",
         M + "A"},
        {"four bytes cut short",
         "\xf0\x9f\x98"
         "A",
         M + "A"},
        {"cut short by a new start", "\xc3\xc3\xa9", M + "\x82"},
        {"highest code points", "\xef\xbf\xbf\xf4\x8f\xbf\xbf", M + M},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(dec(t.in), t.out);
    }
}

// Every glyph from 80h up, as UTF-8, decodes to its byte, byte by byte too.
TEST(Utf8Decode, EveryGlyphFrom80h) {
    for (int b = 0x80; b < 0x100; ++b) {
        uint8_t u[4];
        // Makes the input with the encoder, so the test holds the two directions to each other;
        // the last argument matters only below 80h for this loop's purpose, as the bytes here
        // start there.
        int n = cp437_utf8(static_cast<uint8_t>(b), u, 0);
        std::string s(reinterpret_cast<char*>(u), static_cast<size_t>(n));
        EXPECT_EQ(dec(s), std::string(1, static_cast<char>(b))) << std::hex << b;
        // One decoder for all the bytes of the glyph: each call but the last must give nothing and
        // leave its part in d.
        Utf8Dec d;
        std::string got;
        for (char c : s) got += dec(std::string(1, c), &d);
        EXPECT_EQ(got, std::string(1, static_cast<char>(b))) << std::hex << b;
        EXPECT_EQ(cp437_of(kCp437Unicode[b]), b);
    }
    // These bytes do have pictures in the table, but as output they are controls. If a smiley
    // decoded to 01h, text could turn into a control byte, so the lookup has to refuse. Entry 0 is
    // left out of the loop.
    for (int b = 1; b < 0x20; ++b) EXPECT_EQ(cp437_of(kCp437Unicode[b]), -1) << b;
    // The house is the picture of 7Fh, which is refused for the same reason.
    EXPECT_EQ(cp437_of(0x2302), -1);
}

TEST(Utf8Decode, EndOfInputMarksAnUnfinishedCharacter) {
    Utf8Dec d;
    // Two bytes of a three-byte character: they are held in d and nothing is given for them yet.
    EXPECT_EQ(dec("a\xe2\x94", &d), "a");
    uint8_t out[1] = {0};
    EXPECT_EQ(utf8_end(&d, out), 1);
    EXPECT_EQ(out[0], kUtf8Mark);
    // The first call cleared what was pending, so ending twice does not give a second mark, and
    // the decoder can be used again as below.
    EXPECT_EQ(utf8_end(&d, out), 0);
    EXPECT_EQ(dec("\xc3\xa9", &d), "\x82");
}

// The values sit at the edges where the length changes: 7FFh is the last of two bytes, 800h the
// first of three, 10FFFFh the last of four. Surrogates and anything higher give no bytes, so u is
// then left unread.
TEST(Utf8Encode, CodePoints) {
    struct {
        uint32_t cp;
        std::string out;
    } cases[] = {
        {'A', "A"},
        {0xE9, "\xc3\xa9"},
        {0xDF, "\xc3\x9f"},
        {0x7FF, "\xdf\xbf"},
        {0x800, "\xe0\xa0\x80"},
        {0x20AC, "\xe2\x82\xac"},
        {0xFFFF, "\xef\xbf\xbf"},
        {0x1F600, "\xf0\x9f\x98\x80"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf"},
        {0xD800, ""},
        {0xDFFF, ""},
        {0x110000, ""},
    };
    for (const auto& t : cases) {
        uint8_t u[4];
        int n = utf8_put(t.cp, u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(u), static_cast<size_t>(n)), t.out)
            << std::hex << t.cp;
    }
}

TEST(Utf8Encode, CodePageBytes) {
    struct {
        uint8_t b;
        // Non-zero asks for the picture of a byte that is otherwise a control: 0Dh stays a CR with
        // 0 and becomes a music note with 1. 00h has no picture and comes out as a space.
        int glyphs;
        std::string out;
    } cases[] = {
        {0x82, 0, "\xc3\xa9"},     {0xE1, 1, "\xc3\x9f"}, {0x0D, 0, "\r"},
        {0x0D, 1, "\xe2\x99\xaa"}, {0x00, 1, " "},        {0x7F, 1, "\xe2\x8c\x82"},
        {0xFE, 0, "\xe2\x96\xa0"}, {'a', 1, "a"},
    };
    for (const auto& t : cases) {
        uint8_t u[4];
        int n = cp437_utf8(t.b, u, t.glyphs);
        // The byte is printed as an int because a uint8_t goes to the stream as a character.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(u), static_cast<size_t>(n)), t.out)
            << std::hex << int(t.b) << " glyphs " << t.glyphs;
    }
}

// UTF-8 then ANSI: a coloured line of accented text.
TEST(Utf8Decode, ChainedIntoTheAnsiMachine) {
    Screen s;
    // The order matters: the ANSI machine takes a bare 9Bh as a glyph, so the two-byte C1 form
    // works only because the decoder has already turned it into ESC and [. The é arrives as 82h,
    // one cell wide.
    s.feed(
        dec("\xc2\x9b"
            "32m\xc3\xa9t\xc3\xa9\x1b[0m!"));
    EXPECT_EQ(s.row(0), "\x82t\x82!    ");
    EXPECT_EQ(s.attr(0, 0), 0x02);
    EXPECT_EQ(s.attr(0, 3), 0x07);
    EXPECT_EQ(s.plain, "\x82t\x82!");
}

}  // namespace
