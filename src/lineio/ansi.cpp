// The ANSI display: the ECMA-48 sequences that line-oriented device output
// uses (colours, cursor moves, erasing), drawn into a grid of cells; all
// other sequences are read whole and dropped, so nothing the device sends
// reaches the operator's terminal as a sequence.
#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <numeric>

#include "lineio/decode.h"

namespace {

enum Mode : uint8_t { kGround, kEscape, kEscInter, kCsi, kString, kStringEsc };

constexpr uint8_t kFgSet = 1, kBgSet = 2, kBold = 4, kDim = 8, kReverse = 16;
constexpr uint8_t kRendition = kFgSet | kBgSet | kBold | kDim | kReverse;
constexpr uint8_t kBel = 0x07, kBs = 0x08, kCr = 0x0D, kCan = 0x18, kSub = 0x1A, kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;

// ---------------------------------------------------------------- colours

// The ANSI colour order (red before blue) in the PC's (blue before red).
constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// xterm's own values for its first 16 colours, in the ANSI order.
constexpr uint8_t kXterm16[16][3] = {
    {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
    {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

constexpr int pc_of_ansi16(int k) {
    return kPcOfAnsi[k & 7] | (k & 8);
}

constexpr int nearest16(int r, int g, int b) {
    int best = 0, dist = 1 << 30;
    for (int k = 0; k < 16; ++k) {
        int dr = r - kXterm16[k][0], dg = g - kXterm16[k][1], db = b - kXterm16[k][2];
        int d = dr * dr + dg * dg + db * db;
        if (d < dist) {
            dist = d;
            best = k;
        }
    }
    return pc_of_ansi16(best);
}

constexpr int cube_level(int i) {
    return i == 0 ? 0 : 55 + 40 * i;
}

constexpr std::array<uint8_t, 256> kPc256 = [] {
    std::array<uint8_t, 256> t{};
    for (int n = 0; n < 256; ++n) {
        if (n < 16) {
            t[n] = static_cast<uint8_t>(pc_of_ansi16(n));
        } else if (n < 232) {
            int c = n - 16;
            t[n] = static_cast<uint8_t>(
                nearest16(cube_level(c / 36), cube_level(c / 6 % 6), cube_level(c % 6)));
        } else {
            int v = 8 + 10 * (n - 232);
            t[n] = static_cast<uint8_t>(nearest16(v, v, v));
        }
    }
    return t;
}();

uint8_t attr_of(const AnsiState* st, uint8_t base) {
    unsigned flags = st->flags;
    unsigned fg = (flags & kFgSet) ? st->fg : base & 0x0Fu;
    unsigned bg = (flags & kBgSet) ? st->bg : base >> 4;
    // Bold is the bright half of a colour; dim the normal half.
    fg = (flags & kBold) ? fg | 8 : (flags & kDim) ? fg & 7 : fg;
    return static_cast<uint8_t>((flags & kReverse) ? fg << 4 | bg : bg << 4 | fg);
}

// ---------------------------------------------------------------- cells

// Inside a feed the grid's rows are a ring: row r of the grid is row
// top + r of the cells (modulo the rows), so a scroll of the whole grid
// moves top and blanks one row, not every row. The rows are put back in
// order as the feed ends.
int at_row(const AnsiGrid* g, int r) {
    r += g->top;
    return r >= g->rows ? r - g->rows : r;
}
// Where cell (r, c) is in both planes.
size_t cell(const AnsiGrid* g, int r, int c) {
    return static_cast<size_t>(at_row(g, r) * g->stride + c);
}
uint8_t* chars(AnsiGrid* g, int r, int c) {
    return g->ch + cell(g, r, c);
}
uint8_t* attrs(AnsiGrid* g, int r, int c) {
    return g->at + cell(g, r, c);
}

void blank(AnsiGrid* g, int r, int c0, int c1, uint8_t attr) {
    if (c1 <= c0) return;
    size_t at = cell(g, r, c0);
    std::memset(g->ch + at, ' ', static_cast<size_t>(c1 - c0));
    std::memset(g->at + at, attr, static_cast<size_t>(c1 - c0));
}

void copy_row(AnsiGrid* g, int to, int from) {
    std::memmove(chars(g, to, 0), chars(g, from, 0), static_cast<size_t>(g->cols));
    std::memmove(attrs(g, to, 0), attrs(g, from, 0), static_cast<size_t>(g->cols));
}

// Rows top..last move k rows up (or down); the rows that come in are blank.
void shift_rows(AnsiGrid* g, int top, int k, bool up, uint8_t attr) {
    k = std::min(k, g->rows - top);
    int keep = g->rows - top - k;
    if (top == 0 && up && keep > 0) {  // the whole grid scrolls: the ring turns
        g->top = at_row(g, k);
        for (int i = 0; i < k; ++i) blank(g, g->rows - 1 - i, 0, g->cols, attr);
        return;
    }
    for (int i = 0; i < keep; ++i) {
        if (up)
            copy_row(g, top + i, top + k + i);
        else
            copy_row(g, g->rows - 1 - i, g->rows - 1 - k - i);
    }
    for (int i = 0; i < k; ++i) blank(g, up ? g->rows - 1 - i : top + i, 0, g->cols, attr);
}

// The next row, scrolling the grid up past the last, at column 0. The
// scroll of a line end is the commonest: the ring turns by one row.
void new_row(AnsiGrid* g, uint8_t attr) {
    g->col = 0;
    if (g->row + 1 < g->rows) {
        ++g->row;
    } else if (g->rows > 1) {
        g->top = at_row(g, 1);
        blank(g, g->rows - 1, 0, g->cols, attr);
    } else {
        shift_rows(g, 0, 1, true, attr);
    }
}

void text(AnsiGrid* g, const uint8_t* s, int n, uint8_t attr) {
    while (n > 0) {
        int k = std::min(n, g->cols - g->col);
        size_t at = cell(g, g->row, g->col);
        std::memcpy(g->ch + at, s, static_cast<size_t>(k));
        std::memset(g->at + at, attr, static_cast<size_t>(k));
        s += k;
        n -= k;
        g->col += k;
        if (g->col >= g->cols) new_row(g, attr);
    }
}

// The ring's rows back in order (top 0): each row moved once, along the
// cycles of the rotation, a piece of the row's width at a time.
void unring(AnsiGrid* g) {
    int rows = g->rows, top = g->top;
    g->top = 0;
    if (top == 0) return;
    int cycles = std::gcd(rows, top);
    auto stride = static_cast<size_t>(g->stride);
    for (int c0 = 0; c0 < g->cols; c0 += 256) {
        uint8_t keep_ch[256], keep_at[256];
        auto width = static_cast<size_t>(std::min(256, g->cols - c0));
        uint8_t *ch = g->ch + c0, *at = g->at + c0;
        for (int first = 0; first < cycles; ++first) {
            size_t to = static_cast<size_t>(first) * stride;
            std::memcpy(keep_ch, ch + to, width);
            std::memcpy(keep_at, at + to, width);
            for (int r = first;;) {
                r = r + top >= rows ? r + top - rows : r + top;
                if (r == first) break;
                size_t from = static_cast<size_t>(r) * stride;
                std::memcpy(ch + to, ch + from, width);
                std::memcpy(at + to, at + from, width);
                to = from;
            }
            std::memcpy(ch + to, keep_ch, width);
            std::memcpy(at + to, keep_at, width);
        }
    }
}

// ---------------------------------------------------------------- the machine

// The attribute text is drawn in is kept as the rendition last set: the
// rendition changes a sequence at a time, text runs are many more.
struct Feed {
    AnsiState* st;
    AnsiGrid* g;
    uint8_t* plain;
    int out;
    uint8_t a;
    int* ctl;  // where the controls went in plain, when asked for
    int nctl;
    uint8_t attr() const { return a; }
    void recolour() { a = attr_of(st, g->base); }
};

// A control byte into the plain text (text runs go in a piece at a time).
void to_plain(Feed* f, uint8_t b) {
    if (f->plain) f->plain[f->out] = b;
    if (f->ctl) f->ctl[f->nctl++] = f->out;
    ++f->out;
}

// A C0 control other than ESC, CAN and SUB: acted on as the receive
// window's own display does, and part of the text.
void control(Feed* f, uint8_t b) {
    AnsiGrid* g = f->g;
    if (b == kCr) {
        new_row(g, f->attr());
    } else if (b == kBs && g->col > 0) {
        --g->col;
        blank(g, g->row, g->col, g->col + 1, f->attr());
    }
    to_plain(f, b);
}

int arg(const AnsiState* st, int i, int dflt) {
    return i < st->np && i < kAnsiParams && st->p[i] != 0 ? st->p[i] : dflt;
}

int clip(int v, int hi) {
    if (v < 0) return 0;
    return v > hi ? hi : v;
}

void save(AnsiState* st, const AnsiGrid* g, bool rendition) {
    st->s_row = g->row;
    st->s_col = g->col;
    if (!rendition) return;
    st->s_flags = st->flags;
    st->s_fg = st->fg;
    st->s_bg = st->bg;
}

// Nothing saved: home, and with the rendition the default one.
void restore(AnsiState* st, AnsiGrid* g, bool rendition) {
    bool none = st->s_row < 0;
    g->row = none ? 0 : clip(st->s_row, g->rows - 1);
    g->col = none ? 0 : clip(st->s_col, g->cols - 1);
    if (!rendition) return;
    st->flags = none ? 0 : st->s_flags;
    st->fg = none ? 0 : st->s_fg;
    st->bg = none ? 0 : st->s_bg;
}

// ---------------------------------------------------------------- SGR

void set_colour(AnsiState* st, bool fore, int pc) {
    if (fore) {
        st->fg = static_cast<uint8_t>(pc);
        st->flags |= kFgSet;
    } else {
        st->bg = static_cast<uint8_t>(pc);
        st->flags |= kBgSet;
    }
}

int param(const AnsiState* st, int i) {
    return i < st->np && i < kAnsiParams ? st->p[i] : 0;
}

bool colon_at(const AnsiState* st, int i) {
    return i < kAnsiParams && (st->colon >> i & 1);
}

void extended_colour(AnsiState* st, bool fore, int kind, const int* v, int nv) {
    if (kind == 5 && nv >= 1 && v[0] <= 255) set_colour(st, fore, kPc256[v[0]]);
    if (kind == 2 && nv >= 3)
        set_colour(st, fore,
                   ansi_rgb_colour(std::min(v[0], 255), std::min(v[1], 255), std::min(v[2], 255)));
}

// 38 or 48 at parameter i, as 38;5;n and 38;2;r;g;b or with colons
// (38:5:n, 38:2:r:g:b, 38:2:space:r:g:b). Returns the last parameter used.
// Kept out of sgr's loop, which then needs fewer registers saved a call.
__attribute__((noinline)) int extended(AnsiState* st, int i, bool fore) {
    int n = std::min(st->np, static_cast<int>(kAnsiParams));
    int v[4] = {};
    if (colon_at(st, i + 1)) {
        int e = i + 1;
        while (e + 1 < n && colon_at(st, e + 1)) ++e;
        int kind = param(st, i + 1), nv = std::min(e - (i + 1), 4);
        for (int k = 0; k < nv; ++k) v[k] = param(st, i + 2 + k);
        if (kind == 2 && nv == 4) std::copy(v + 1, v + 4, v);  // a colour space came first
        extended_colour(st, fore, kind, v, nv == 4 ? 3 : nv);
        return e;
    }
    int kind = param(st, i + 1), nv = kind == 5 ? 1 : kind == 2 ? 3 : 0;
    if (i + 1 + nv >= n) return n;  // cut short: the rest is not read
    for (int k = 0; k < nv; ++k) v[k] = param(st, i + 2 + k);
    extended_colour(st, fore, kind, v, nv);
    return i + 1 + nv;
}

// What each SGR parameter below 108 does, looked up once a parameter:
// a colour set, renditions turned on or off, an extended colour; the rest
// (underline, blink, italic, ...) have no PC form here.
enum SgrKind : uint8_t { kSgrNone, kSgrFg, kSgrBg, kSgrOn, kSgrOff, kSgrExtended };
struct SgrOp {
    uint8_t kind = kSgrNone, val = 0;
};
constexpr int kSgrOps = 108;
constexpr std::array<SgrOp, kSgrOps> kSgr = [] {
    std::array<SgrOp, kSgrOps> t{};
    for (int k = 0; k < 8; ++k) {
        t[30 + k] = {kSgrFg, kPcOfAnsi[k]};
        t[40 + k] = {kSgrBg, kPcOfAnsi[k]};
        t[90 + k] = {kSgrFg, static_cast<uint8_t>(kPcOfAnsi[k] | 8)};
        t[100 + k] = {kSgrBg, static_cast<uint8_t>(kPcOfAnsi[k] | 8)};
    }
    t[0] = {kSgrOff, kRendition};
    t[1] = {kSgrOn, kBold};
    t[2] = {kSgrOn, kDim};
    t[22] = {kSgrOff, kBold | kDim};
    t[7] = {kSgrOn, kReverse};
    t[27] = {kSgrOff, kReverse};
    t[39] = {kSgrOff, kFgSet};
    t[49] = {kSgrOff, kBgSet};
    t[38] = t[48] = {kSgrExtended, 0};
    return t;
}();

// op acted on in a rendition (its flags, fore and back colour), the
// machine's own or a copy of it; false for 38 and 48, whose colour the
// caller reads from the parameters after them.
template <typename Flags, typename Colour>
bool apply_sgr(SgrOp op, Flags& flags, Colour& fg, Colour& bg) {
    switch (op.kind) {
        case kSgrFg:
            fg = op.val;
            flags = static_cast<Flags>(flags | kFgSet);
            return true;
        case kSgrBg:
            bg = op.val;
            flags = static_cast<Flags>(flags | kBgSet);
            return true;
        case kSgrOn:
            flags = static_cast<Flags>(flags | op.val);
            return true;
        case kSgrOff:
            flags = static_cast<Flags>(flags & ~static_cast<unsigned>(op.val));
            return true;
        case kSgrExtended:
            return false;
        default:
            return true;
    }
}

void sgr(AnsiState* st) {
    int n = std::min(st->np, static_cast<int>(kAnsiParams));
    if (n == 0) st->flags &= static_cast<uint8_t>(~kRendition);
    for (int i = 0; i < n; ++i) {
        int v = st->p[i];
        if (v < kSgrOps && !apply_sgr(kSgr[v], st->flags, st->fg, st->bg))
            i = extended(st, i, v == 38);
    }
}

// ---------------------------------------------------------------- CSI

void erase_display(AnsiGrid* g, int how, uint8_t a) {
    int r0 = how == 0 ? g->row + 1 : 0, r1 = how == 1 ? g->row : g->rows;
    if (how > 2) return;
    if (how == 0) blank(g, g->row, g->col, g->cols, a);
    if (how == 1) blank(g, g->row, 0, g->col + 1, a);
    for (int r = r0; r < r1; ++r) blank(g, r, 0, g->cols, a);
}

void erase_line(AnsiGrid* g, int how, uint8_t a) {
    if (how == 0) blank(g, g->row, g->col, g->cols, a);
    if (how == 1) blank(g, g->row, 0, g->col + 1, a);
    if (how == 2) blank(g, g->row, 0, g->cols, a);
}

// ICH (right) and DCH: the cells from the cursor on move n columns; the
// cells that come in are blank.
void shift_cells(AnsiGrid* g, int n, bool right, uint8_t a) {
    n = std::min(n, g->cols - g->col);
    int keep = g->cols - g->col - n;
    int from = right ? g->col : g->col + n, to = right ? g->col + n : g->col;
    std::memmove(chars(g, g->row, to), chars(g, g->row, from), static_cast<size_t>(keep));
    std::memmove(attrs(g, g->row, to), attrs(g, g->row, from), static_cast<size_t>(keep));
    if (right)
        blank(g, g->row, g->col, g->col + n, a);
    else
        blank(g, g->row, g->cols - n, g->cols, a);
}

void rendition(Feed* f) {
    sgr(f->st);
    f->recolour();
}

void csi(Feed* f, uint8_t final) {
    AnsiState* st = f->st;
    AnsiGrid* g = f->g;
    if (final == 'm') {  // by far the commonest
        rendition(f);
        return;
    }
    int n = arg(st, 0, 1), last_row = g->rows - 1, last_col = g->cols - 1;
    switch (final) {
        case 'A':
            g->row = clip(g->row - n, last_row);
            break;
        case 'B':
            g->row = clip(g->row + n, last_row);
            break;
        case 'C':
            g->col = clip(g->col + n, last_col);
            break;
        case 'D':
            g->col = clip(g->col - n, last_col);
            break;
        case 'E':
        case 'F':
            g->row = clip(g->row + (final == 'E' ? n : -n), last_row);
            g->col = 0;
            break;
        case 'G':
        case '`':
            g->col = clip(n - 1, last_col);
            break;
        case 'd':
            g->row = clip(n - 1, last_row);
            break;
        case 'H':
        case 'f':
            g->row = clip(n - 1, last_row);
            g->col = clip(arg(st, 1, 1) - 1, last_col);
            break;
        case 'J':
            erase_display(g, param(st, 0), f->attr());
            break;
        case 'K':
            erase_line(g, param(st, 0), f->attr());
            break;
        case 'X':
            blank(g, g->row, g->col, std::min(g->col + n, g->cols), f->attr());
            break;
        case 'L':
        case 'M':
            shift_rows(g, g->row, n, final == 'M', f->attr());
            g->col = 0;
            break;
        case '@':
        case 'P':
            shift_cells(g, n, final == '@', f->attr());
            break;
        case 's':
        case 'u':
            if (st->np != 0) break;  // with parameters these are other terminals' commands
            if (final == 's')
                save(st, g, false);
            else
                restore(st, g, false);
            break;
        default:  // device queries, modes, margins, window reports: dropped
            break;
    }
}

void csi_byte(Feed* f, uint8_t b) {
    AnsiState* st = f->st;
    if (b >= '0' && b <= '9') {
        if (st->np == 0) st->np = 1;
        if (st->np <= kAnsiParams) {
            uint16_t& p = st->p[st->np - 1];
            p = static_cast<uint16_t>(std::min(p * 10 + (b - '0'), 9999));
        }
    } else if (b == ';' || b == ':') {
        if (st->np == 0) st->np = 1;
        ++st->np;
        if (b == ':' && st->np <= kAnsiParams)
            st->colon |= static_cast<uint16_t>(1u << (st->np - 1));
    } else if (b < 0x40) {
        st->odd = 1;  // a private marker (? < = >) or an intermediate byte
    } else {
        if (!st->odd) csi(f, b);
        st->mode = kGround;
    }
}

void begin(AnsiState* st, Mode m) {
    st->mode = m;
    st->len = 0;
    st->odd = 0;
    if (m != kCsi) return;
    st->np = 0;
    st->colon = 0;
    std::memset(st->p, 0, sizeof st->p);
}

void escape_byte(Feed* f, uint8_t b) {
    switch (b) {
        case '[':
            begin(f->st, kCsi);
            return;
        case ']':  // OSC
        case 'P':  // DCS
        case '_':  // APC
        case '^':  // PM
        case 'X':  // SOS
            begin(f->st, kString);
            return;
        case '7':
            save(f->st, f->g, true);
            break;
        case '8':
            restore(f->st, f->g, true);
            f->recolour();
            break;
        default:
            if (b < 0x30) {
                f->st->mode = kEscInter;
                return;
            }
            break;
    }
    f->st->mode = kGround;
}

// One byte inside ESC or ESC [. Returns false when b is to be read again in
// ground state.
bool sequence_byte(Feed* f, uint8_t b) {
    AnsiState* st = f->st;
    if (b == kEsc) {
        begin(st, kEscape);
    } else if (b == kCan || b == kSub) {
        st->mode = kGround;
    } else if (b < 0x20) {
        control(f, b);
    } else if (b == kDel) {
    } else if (b >= 0x80) {
        st->mode = kGround;
        return false;
    } else if (st->mode == kEscape) {
        escape_byte(f, b);
    } else if (st->len >= kAnsiCsiMax) {
        st->mode = kGround;
        return false;
    } else {
        ++st->len;
        if (st->mode == kCsi)
            csi_byte(f, b);
        else if (b >= 0x30)
            st->mode = kGround;  // the final byte of ESC, intermediates, final
    }
    return true;
}

// One byte of a string. Returns false when b is to be read again.
bool string_byte(AnsiState* st, uint8_t b) {
    if (st->mode == kStringEsc) {
        if (b == '\\') {
            st->mode = kGround;
            return true;
        }
        begin(st, kEscape);  // the ESC began another sequence
        return false;
    }
    if (b == kEsc) {
        st->mode = kStringEsc;
    } else if (b == kBel || b == kCan || b == kSub) {
        st->mode = kGround;
    } else if (st->len >= kAnsiStrMax) {
        st->mode = kGround;
        return false;
    } else {
        ++st->len;
    }
    return true;
}

}  // namespace

int ansi_pc_colour(int n) {
    return n >= 0 && n < 256 ? kPc256[n] : 0;
}

int ansi_rgb_colour(int r, int g, int b) {
    return nearest16(r, g, b);
}

namespace {

// The first index in from..to (exclusive) whose byte is a control byte
// (below 20h), to when there is none: text runs are most of a boot log, so
// sixteen bytes are looked at once where the machine can.
int first_control(const uint8_t* s, int from, int to) {
    int k = from;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi8(static_cast<char>(0xE0)), zero = _mm_setzero_si128();
    auto controls_in = [&](int at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(x, high), zero)));
    };
    for (; k + 16 <= to; k += 16)
        if (unsigned m = controls_in(k)) return k + __builtin_ctz(m);
    if (k < to && to - from >= 16) {
        unsigned m = controls_in(to - 16) >> (16 - (to - k));
        return m ? k + __builtin_ctz(m) : to;
    }
#endif
    for (; k < to; ++k)
        if (s[k] < 0x20) break;
    return k;
}

// An SGR whole in s at the ESC at s[i], of parameters without colons and
// colours of the 256 at most (ESC [ 1;38;5;208 m): each parameter acted on
// as it ends, on copies of the rendition, kept when the final byte is m.
// Returns the index after it, or 0 when csi_whole is to read the sequence
// (another final byte, a colon, a true colour, anything else); nothing is
// changed then. The parameters are not stored: nothing reads them after the
// final byte.
int sgr_whole(Feed* f, const uint8_t* s, int i, int n) {
    AnsiState* st = f->st;
    unsigned flags = st->flags, fg = st->fg, bg = st->bg, v = 0;
    // After 38 or 48 (fore tells which) the kind comes, after 5 the colour.
    enum : uint8_t { kPlain, kKind, kIndex } ext = kPlain;
    bool fore = false;
    // Acts on parameter v; false when csi_whole is to read the sequence.
    auto act = [&](unsigned p) {
        if (ext == kKind) {
            if (p == 2) return false;
            ext = p == 5 ? kIndex : kPlain;  // another kind is read and skipped
            return true;
        }
        if (ext == kIndex) {
            if (p <= 255) {
                (fore ? fg : bg) = kPc256[p];
                flags |= fore ? kFgSet : kBgSet;
            }
            ext = kPlain;
            return true;
        }
        if (p < kSgrOps && !apply_sgr(kSgr[p], flags, fg, bg)) {
            ext = kKind;
            fore = p == 38;
        }
        return true;
    };
    if (n - i < 3 || s[i + 1] != '[') return 0;
    int end = std::min(n, i + 2 + kAnsiCsiMax), k = i + 2, at = 0;
    for (; k < end; ++k) {
        unsigned d = s[k] - '0';
        if (d < 10) {
            v = std::min(v * 10 + d, 9999u);
            continue;
        }
        if (s[k] != ';') break;
        if (at < kAnsiParams && !act(v)) return 0;  // later ones are read and ignored
        ++at;
        v = 0;
    }
    if (k == end || s[k] != 'm') return 0;
    if (k == i + 2)
        flags &= ~static_cast<unsigned>(kRendition);  // no parameters
    else if (at < kAnsiParams && !act(v))
        return 0;
    st->flags = static_cast<uint8_t>(flags);
    st->fg = static_cast<uint8_t>(fg);
    st->bg = static_cast<uint8_t>(bg);
    st->mode = kGround;
    f->recolour();
    return k + 1;
}

// The control sequence that the ESC at s[i] begins, read in one go when
// it is whole in s and of parameters, intermediates and a final byte only:
// the machine's state and the cells come out as the byte machine has them.
// Returns the index after its final byte, or 0 when the byte machine is to
// read it (a sequence cut by the end of s, holding a control, too long); it
// begins afresh at ESC [, so nothing read here stays.
int csi_whole(Feed* f, const uint8_t* s, int i, int n) {
    if (n - i < 3 || s[i + 1] != '[') return 0;
    AnsiState* st = f->st;
    begin(st, kCsi);
    // The parameter being read is at, its value v so far; np and the
    // parameters are stored as the byte machine has them.
    int end = std::min(n, i + 2 + kAnsiCsiMax), k = i + 2, at = 0;
    unsigned v = 0, colon = 0;
    bool any = false;
    uint8_t odd = 0;
    for (; k < end; ++k) {
        unsigned d = s[k] - '0';
        if (d < 10) {
            v = std::min(v * 10 + d, 9999u);
            any = true;
        } else if (d == ':' - '0' || d == ';' - '0') {
            if (at < kAnsiParams) st->p[at] = static_cast<uint16_t>(v);
            v = 0;
            ++at;
            any = true;
            if (d == ':' - '0' && at < kAnsiParams) colon |= 1u << at;
        } else if (s[k] >= 0x20 && s[k] < 0x40) {
            odd = 1;  // a private marker or an intermediate byte
        } else {
            break;
        }
    }
    if (k == end || s[k] < 0x40 || s[k] >= kDel) return 0;
    if (at < kAnsiParams) st->p[at] = static_cast<uint16_t>(v);
    st->np = any ? at + 1 : 0;
    st->colon = static_cast<uint16_t>(colon);
    st->odd = odd;
    st->len = k - (i + 1);
    st->mode = kGround;
    if (odd) return k + 1;
    if (s[k] == 'm')
        rendition(f);
    else
        csi(f, s[k]);
    return k + 1;
}

}  // namespace

int ansi_feed(AnsiState* st, AnsiGrid* g, const uint8_t* s, int n, uint8_t* plain) {
    return ansi_feed_ctl(st, g, s, n, plain, nullptr, nullptr);
}

int ansi_feed_ctl(AnsiState* st, AnsiGrid* g, const uint8_t* s, int n, uint8_t* plain, int* ctl,
                  int* nctl) {
    // A grid without cells still reads the sequences and gives the text.
    uint8_t one_ch = ' ', one_at = 0;
    AnsiGrid none;
    AnsiGrid* grid = g;
    if (g->rows <= 0 || g->cols <= 0 || !g->ch || !g->at) {
        none.ch = &one_ch;
        none.at = &one_at;
        none.stride = none.rows = none.cols = 1;
        none.base = g->base;
        grid = &none;
    }
    Feed f{st, grid, plain, 0, attr_of(st, grid->base), ctl, 0};
    for (int i = 0; i < n;) {
        if (st->mode == kGround) {
            // A control often follows a control (CR LF): no run to look for.
            int j = s[i] < 0x20 ? i : first_control(s, i, n);
            if (j > i) {
                text(grid, s + i, j - i, f.attr());
                if (plain) std::memcpy(plain + f.out, s + i, static_cast<size_t>(j - i));
                f.out += j - i;
                i = j;
                if (i == n) break;
            }
            uint8_t b = s[i];
            if (b != kEsc) {
                control(&f, b);
                ++i;
                continue;
            }
            if (int e = sgr_whole(&f, s, i, n)) {
                i = e;
                continue;
            }
            if (int e = csi_whole(&f, s, i, n)) {
                i = e;
                continue;
            }
            begin(st, kEscape);
            ++i;
            continue;
        }
        uint8_t b = s[i];
        bool taken = st->mode >= kString ? string_byte(st, b) : sequence_byte(&f, b);
        if (taken) ++i;
    }
    unring(grid);
    if (nctl) *nctl = f.nctl;
    return f.out;
}

AnsiGrid ansi_grid(WINDOW* w) {
    // What is drawn into a window not shown is kept out of sight.
    static uint8_t hidden_ch[kRows * kCols], hidden_at[kRows * kCols];
    AnsiGrid g;
    int top = wn_in_top(w), left = wn_in_left(w);
    g.rows = wn_in_rows(w);
    g.cols = wn_in_cols(w);
    if (w->shown && top >= 0 && left >= 0 && top + g.rows <= kRows && left + g.cols <= kCols) {
        g.ch = &pc_vid().ch[top][left];
        g.at = &pc_vid().at[top][left];
    } else {
        g.rows = std::min(g.rows, kRows);
        g.cols = std::min(g.cols, kCols);
        g.ch = hidden_ch;
        g.at = hidden_at;
    }
    g.stride = kCols;
    g.row = clip(w->crow, std::max(g.rows - 1, 0));
    g.col = clip(w->ccol, std::max(g.cols - 1, 0));
    g.base = w->attr;
    return g;
}

void ansi_done(const AnsiGrid& g, WINDOW* w) {
    w->crow = g.row;
    w->ccol = g.col;
    pc_touch();
}
