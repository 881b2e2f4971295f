// Terminal key strings and bytes into BIOS key words.
#include "platform/pc/keyparse.h"

#include <cstring>

#include "platform/pc/pc.h"

namespace {

constexpr uint8_t kEsc = 0x1B;

// Keys without a character, each with its BIOS words plain and with Shift,
// Ctrl and Alt. The PC gives the cursor keys no Shift form of their own.
// clang-format off
enum Base : uint8_t {
    kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
    kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel,
    kBackTab, kCenter,
};
// clang-format on

struct BaseWords {
    uint16_t plain, shift, ctrl, alt;
};

const BaseWords kBaseWords[] = {
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // F10
    {0x8500, 0x8700, 0x8900, 0x8B00},  // F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // F12
    {0x4800, 0x4800, 0x8D00, 0x9800},  // Up
    {0x5000, 0x5000, 0x9100, 0xA000},  // Down
    {0x4B00, 0x4B00, 0x7300, 0x9B00},  // Left
    {0x4D00, 0x4D00, 0x7400, 0x9D00},  // Right
    {0x4700, 0x4700, 0x7700, 0x9700},  // Home
    {0x4F00, 0x4F00, 0x7500, 0x9F00},  // End
    {0x4900, 0x4900, 0x8400, 0x9900},  // PgUp
    {0x5100, 0x5100, 0x7600, 0xA100},  // PgDn
    {0x5200, 0x5200, 0x9200, 0xA200},  // Ins
    {0x5300, 0x5300, 0x9300, 0xA300},  // Del
    {0x0F00, 0x0F00, 0x9400, 0xA500},  // Shift-Tab (Ctrl-Tab, Alt-Tab)
    {0x4C00, 0x4C00, 0x8F00, 0x4C00},  // keypad 5
};

// xterm's modifier parameter is 1 + these bits.
constexpr unsigned kModShift = 1, kModAlt = 2, kModCtrl = 4, kModMeta = 8;

unsigned xterm_mods(int param) {
    return param >= 2 ? static_cast<unsigned>(param - 1) & 15u : 0u;
}

// A PC keyboard has one key per combination: Alt wins over Ctrl, Ctrl over Shift.
uint16_t base_word(int base, unsigned mods) {
    const BaseWords& w = kBaseWords[base];
    if (mods & (kModAlt | kModMeta)) return w.alt;
    if (mods & kModCtrl) return w.ctrl;
    if (mods & kModShift) return w.shift;
    return w.plain;
}

// Scan codes of the US layout, for the ASCII characters.
struct ScanRow {
    uint8_t first;
    const char* plain;
    const char* shifted;
};
constexpr ScanRow kScanRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

struct ScanTable {
    uint8_t scan[128] = {};
    constexpr ScanTable() {
        for (const ScanRow& r : kScanRows) {
            for (int i = 0; r.plain[i]; ++i) {
                scan[static_cast<uint8_t>(r.plain[i])] = static_cast<uint8_t>(r.first + i);
                scan[static_cast<uint8_t>(r.shifted[i])] = static_cast<uint8_t>(r.first + i);
            }
        }
    }
};
constexpr ScanTable kScan;

// Control characters that are keys of their own rather than Ctrl-letters.
struct CharWord {
    uint8_t c;
    uint16_t word;
};
constexpr CharWord kControlKeys[] = {
    {0x00, 0x0300},  // Ctrl-@ is Ctrl-2 on the PC
    {0x08, kKeyBackspace}, {0x09, kKeyTab}, {0x0D, kKeyEnter}, {0x1B, kKeyEsc},
    {0x1C, 0x2B1C},        {0x1D, 0x1B1D},  {0x1E, 0x071E},    {0x1F, 0x0C1F},
    {0x7F, kKeyBackspace},  // what most terminals send for Backspace
};

uint16_t ascii_word(uint8_t c) {
    for (const CharWord& k : kControlKeys) {
        if (k.c == c) return k.word;
    }
    uint8_t key = c < 0x20 ? static_cast<uint8_t>('a' + c - 1) : c;  // Ctrl-A..Ctrl-Z: the letter
    uint8_t scan = key < sizeof kScan.scan ? kScan.scan[key] : 0;
    return static_cast<uint16_t>(scan << 8 | c);
}

// Alt with a printable key: the key's scan code and no character; the digit
// row has scan codes of its own (Alt-1 78h ... Alt-= 83h). -1: no Alt form.
int alt_char_word(uint8_t c) {
    if (c <= 0x20 || c >= 0x7F) return -1;
    uint8_t s = kScan.scan[c];
    if (s >= 0x02 && s <= 0x0D) return (0x76 + s) << 8;
    return s << 8;
}

// The Alt form of a key word that came after an extra ESC, -1 when none.
int alt_of(uint16_t w) {
    for (const BaseWords& b : kBaseWords) {
        if (w == b.plain || w == b.shift || w == b.ctrl || w == b.alt) return b.alt;
    }
    uint8_t c = static_cast<uint8_t>(w & 0xFF);
    if (c >= 0x80 || kScan.scan[c] != w >> 8) return -1;  // not a key of the main block
    return alt_char_word(c);
}

// A character reported with modifiers (xterm's modifyOtherKeys, CSI u).
int char_word(int code, unsigned mods) {
    if (code <= 0 || code >= 0x80) return -1;
    uint8_t c = static_cast<uint8_t>(code);
    if (mods & (kModAlt | kModMeta)) {
        int w = alt_char_word(c);
        if (w >= 0) return w;
    }
    if ((mods & kModCtrl) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        return ascii_word(static_cast<uint8_t>(c & 0x1F));
    return ascii_word(c);
}

// ESC [ number ~ keys (VT220, xterm, the Linux console, rxvt). On the console
// and in rxvt Shift-F1 to Shift-F10 are F11 to F20; 23 and 24 are also xterm's
// F11 and F12, so those two count as F11 and F12 unless terminfo says otherwise.
struct NumKey {
    uint8_t num;
    uint8_t base;
    uint8_t mods;
};
constexpr NumKey kNumKeys[] = {
    {1, kHome, 0},        {2, kIns, 0},         {3, kDel, 0},         {4, kEnd, 0},
    {5, kPgUp, 0},        {6, kPgDn, 0},        {7, kHome, 0},        {8, kEnd, 0},
    {11, kF1, 0},         {12, kF2, 0},         {13, kF3, 0},         {14, kF4, 0},
    {15, kF5, 0},         {17, kF6, 0},         {18, kF7, 0},         {19, kF8, 0},
    {20, kF9, 0},         {21, kF10, 0},        {23, kF11, 0},        {24, kF12, 0},
    {25, kF3, kModShift}, {26, kF4, kModShift}, {28, kF5, kModShift}, {29, kF6, kModShift},
    {31, kF7, kModShift}, {32, kF8, kModShift}, {33, kF9, kModShift}, {34, kF10, kModShift},
};

// Final letters of CSI and SS3 key sequences. rxvt sends Shift-arrows as
// CSI a..d and Ctrl-arrows as SS3 a..d.
struct FinalKey {
    uint8_t fin;
    uint8_t base;
    uint8_t mods;
};
constexpr FinalKey kCsiFinals[] = {
    {'A', kUp, 0},           {'B', kDown, 0},
    {'C', kRight, 0},        {'D', kLeft, 0},
    {'H', kHome, 0},         {'F', kEnd, 0},
    {'E', kCenter, 0},       {'G', kCenter, 0},
    {'P', kF1, 0},           {'Q', kF2, 0},
    {'R', kF3, 0},           {'S', kF4, 0},
    {'Z', kBackTab, 0},      {'a', kUp, kModShift},
    {'b', kDown, kModShift}, {'c', kRight, kModShift},
    {'d', kLeft, kModShift},
};
constexpr FinalKey kSs3Finals[] = {
    {'A', kUp, 0},          {'B', kDown, 0},         {'C', kRight, 0},       {'D', kLeft, 0},
    {'H', kHome, 0},        {'F', kEnd, 0},          {'E', kCenter, 0},      {'P', kF1, 0},
    {'Q', kF2, 0},          {'R', kF3, 0},           {'S', kF4, 0},          {'a', kUp, kModCtrl},
    {'b', kDown, kModCtrl}, {'c', kRight, kModCtrl}, {'d', kLeft, kModCtrl},
};

// The numeric keypad in application mode (SS3 forms).
constexpr CharWord kKeypad[] = {
    {'M', kKeyEnter}, {'j', 0x372A}, {'k', 0x4E2B}, {'l', 0x332C}, {'m', 0x4A2D}, {'n', 0x532E},
    {'o', 0x352F},    {'X', 0x0D3D}, {'p', 0x5230}, {'q', 0x4F31}, {'r', 0x5032}, {'s', 0x5133},
    {'t', 0x4B34},    {'u', 0x4C35}, {'v', 0x4D36}, {'w', 0x4737}, {'x', 0x4838}, {'y', 0x4939},
};

template <size_t N>
int final_word(const FinalKey (&t)[N], uint8_t fin, unsigned mods) {
    for (const FinalKey& k : t) {
        if (k.fin == fin) return base_word(k.base, mods | k.mods);
    }
    return -1;
}

// rxvt marks modifiers by the final byte instead of a parameter.
unsigned suffix_mods(uint8_t fin) {
    switch (fin) {
        case '$':
            return kModShift;
        case '^':
            return kModCtrl;
        case '@':
            return kModCtrl | kModShift;
        default:
            return 0;
    }
}

// Splits "n;m;k" into up to four numbers (missing ones 0; ':' sub-fields are
// skipped). Returns how many fields there were.
int split_params(const uint8_t* p, int n, int num[4]) {
    int count = n > 0 ? 1 : 0;
    int field = 0;
    bool sub = false;
    for (int i = 0; i < n; ++i) {
        if (p[i] == ';') {
            ++count;
            ++field;
            sub = false;
        } else if (p[i] == ':') {
            sub = true;
        } else if (field < 4 && !sub && p[i] >= '0' && p[i] <= '9' && num[field] < 10000) {
            num[field] = num[field] * 10 + (p[i] - '0');
        }
    }
    return count;
}

int tilde_word(const int num[4], int count, uint8_t fin) {
    unsigned mods = (count >= 2 ? xterm_mods(num[1]) : 0) | suffix_mods(fin);
    if (num[0] == 27 && count >= 3 && fin == '~') return char_word(num[2], xterm_mods(num[1]));
    for (const NumKey& k : kNumKeys) {
        if (k.num == num[0]) return base_word(k.base, mods | k.mods);
    }
    return -1;
}

int csi_word(const uint8_t* params, int n, uint8_t fin) {
    if (n > 0 && params[0] >= 0x3C) return -1;  // private parameters: reports, not keys
    int num[4] = {0, 0, 0, 0};
    int count = split_params(params, n, num);
    if (fin == '~' || fin == '$' || fin == '^' || fin == '@') return tilde_word(num, count, fin);
    if (fin == 'u') return char_word(num[0], count >= 2 ? xterm_mods(num[1]) : 0);
    return final_word(kCsiFinals, fin, count >= 2 ? xterm_mods(num[1]) : 0);
}

int ss3_word(uint8_t fin, int param) {
    for (const CharWord& k : kKeypad) {
        if (k.c == fin) return k.word;
    }
    return final_word(kSs3Finals, fin, xterm_mods(param));
}

enum class Seq { More, Done, None };
struct Parsed {
    Seq state;
    int word;  // with Done: the key word, or -1 for a sequence of no known key
};

bool is_final(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || b == '$';
}

Parsed parse_csi(const uint8_t* p, int n) {
    if (n == 2) return {Seq::More, -1};
    if (p[2] == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
        if (n == 3) return {Seq::More, -1};
        bool f = p[3] >= 'A' && p[3] <= 'E';
        return {Seq::Done, f ? base_word(kF1 + (p[3] - 'A'), 0) : -1};
    }
    int i = 2;
    while (i < n && p[i] >= 0x30 && p[i] <= 0x3F) ++i;
    int nparams = i - 2;
    while (i < n && p[i] >= 0x20 && p[i] <= 0x2F && p[i] != '$') ++i;
    if (i == n) return {Seq::More, -1};
    if (!is_final(p[i])) return {Seq::None, -1};
    return {Seq::Done, csi_word(p + 2, nparams, p[i])};
}

Parsed parse_ss3(const uint8_t* p, int n) {
    int i = 2;
    int param = 0;
    while (i < n && ((p[i] >= '0' && p[i] <= '9') || p[i] == ';')) {
        param = p[i] == ';' ? 0 : (param * 10 + (p[i] - '0')) % 1000;
        ++i;
    }
    if (i == n) return {Seq::More, -1};
    if (p[i] < 0x40 || p[i] > 0x7E) return {Seq::None, -1};
    return {Seq::Done, ss3_word(p[i], param)};
}

Parsed parse_seq(const uint8_t* p, int n) {
    if (n < 2) return {Seq::More, -1};
    if (p[1] == '[') return parse_csi(p, n);
    if (p[1] == 'O') return parse_ss3(p, n);
    return {Seq::None, -1};
}

}  // namespace

KeyParser::KeyParser() = default;

bool KeyParser::add(const char* seq, uint16_t word) {
    if (seq == nullptr || static_cast<uint8_t>(seq[0]) != kEsc) return false;
    size_t n = strlen(seq);
    if (n < 2 || n > static_cast<size_t>(kSeqMax)) return false;
    for (int i = 0; i < ntable_; ++i) {
        if (table_[i].len == n && memcmp(table_[i].bytes, seq, n) == 0) {
            table_[i].word = word;
            return true;
        }
    }
    if (ntable_ >= kTableMax) return false;
    Entry& e = table_[ntable_++];
    e.len = static_cast<uint8_t>(n);
    memcpy(e.bytes, seq, n);
    e.word = word;
    return true;
}

void KeyParser::set_charset(KeyCharset input) {
    input_ = input;
}

void KeyParser::set_code_points(bool on) {
    code_points_ = on;
}

void KeyParser::set_mark_breaks(bool on) {
    mark_breaks_ = on;
    mark_ = 0;
}

void KeyParser::feed(const uint8_t* p, size_t n, int64_t now_ms, KeyOut& out) {
    timeout(now_ms, out);
    for (size_t i = 0; i < n; ++i) byte(p[i], now_ms, out);
}

void KeyParser::timeout(int64_t now_ms, KeyOut& out) {
    int64_t due = deadline();
    if (due >= 0 && now_ms >= due) settle(true, now_ms, out);
}

int64_t KeyParser::deadline() const {
    if (npend_ == 0) return -1;
    return last_ms_ + (npend_ <= 2 ? kEscWaitMs : kSeqWaitMs);
}

void KeyParser::reset() {
    clear_pending();
    u8_ = Utf8Dec{};
    mark_ = 0;
    skip_ = false;
}

void KeyParser::clear_pending() {
    npend_ = 0;
    alt_ = false;
}

void KeyParser::emit(uint16_t word, KeyOut& out) {
    out.push_back(word);
}

// A key that came after an extra ESC is its Alt form, or ESC and the key.
void KeyParser::emit_key(uint16_t word, KeyOut& out) {
    bool alt = alt_;
    clear_pending();
    int a = alt ? alt_of(word) : -1;
    if (a >= 0) {
        emit(static_cast<uint16_t>(a), out);
        return;
    }
    if (alt) emit(kKeyEsc, out);
    emit(word, out);
}

void KeyParser::byte(uint8_t b, int64_t now, KeyOut& out) {
    if (mark_breaks_ && marked(b, now, out)) return;
    data(b, now, out);
}

// PARMRK: FF FF is a data FF, FF 00 00 a break, FF 00 x a byte with a
// framing or parity error (dropped). Returns true when b was taken here.
bool KeyParser::marked(uint8_t b, int64_t now, KeyOut& out) {
    switch (mark_) {
        case 0:
            if (b != 0xFF) return false;
            mark_ = 1;
            return true;
        case 1:
            mark_ = 0;
            if (b == 0x00) {
                mark_ = 2;
                return true;
            }
            data(0xFF, now, out);
            return b == 0xFF;
        default:
            mark_ = 0;
            if (b == 0x00) emit(kKeyBreak, out);
            return true;
    }
}

void KeyParser::data(uint8_t b, int64_t now, KeyOut& out) {
    if (skip_) {
        skip(b, now, out);
    } else if (npend_ > 0) {
        pending(b, now, out);
    } else if (u8_.need > 0) {
        utf8(b, now, out);
    } else {
        ground(b, now, out);
    }
}

// The rest of an overlong sequence, up to and with its final byte, is dropped.
void KeyParser::skip(uint8_t b, int64_t now, KeyOut& out) {
    if (b >= 0x20 && b < 0x40) return;
    skip_ = false;
    if (b >= 0x40 && b <= 0x7E) return;
    ground(b, now, out);
}

void KeyParser::ground(uint8_t b, int64_t now, KeyOut& out) {
    if (b == kEsc) {
        pend_[0] = b;
        npend_ = 1;
        last_ms_ = now;
        return;
    }
    if (b < 0x80) {
        emit(ascii_word(b), out);
        return;
    }
    switch (input_) {
        case KeyCharset::Latin1:
            character(b, out);
            return;
        case KeyCharset::Ascii:
            return;
        case KeyCharset::Utf8:
            utf8(b, now, out);  // a byte that cannot start a character is dropped
            return;
    }
}

void KeyParser::utf8(uint8_t b, int64_t now, KeyOut& out) {
    int r = utf8_step(&u8_, b);
    if (r == kUtf8Again) {  // a character cut short: dropped, b starts afresh
        ground(b, now, out);
    } else if (r >= 0) {
        character(static_cast<uint32_t>(r), out);
    }
}

// A character from 80h up: its code page byte, with no scan code; one the
// code page lacks, its code point when those are asked for.
void KeyParser::character(uint32_t cp, KeyOut& out) {
    int b = cp437_of(cp);
    if (b >= 0) {
        emit(static_cast<uint16_t>(b), out);
    } else if (code_points_ && cp >= 0xA0) {
        out.push_back(kKeyCpFlag | cp);
    }
}

void KeyParser::pending(uint8_t b, int64_t now, KeyOut& out) {
    if (npend_ == 1 && b == kEsc) {  // ESC ESC: the first one is Alt for what follows
        if (alt_) emit(kKeyEsc, out);
        alt_ = true;
        last_ms_ = now;
        return;
    }
    if (npend_ >= kSeqMax) {
        clear_pending();
        skip_ = true;
        skip(b, now, out);
        return;
    }
    pend_[npend_++] = b;
    last_ms_ = now;
    settle(false, now, out);
}

KeyParser::Match KeyParser::lookup() const {
    Match m{-1, false};
    for (int i = 0; i < ntable_; ++i) {
        const Entry& e = table_[i];
        if (e.len < npend_ || memcmp(e.bytes, pend_, static_cast<size_t>(npend_)) != 0) continue;
        if (e.len == npend_) {
            m.exact = e.word;
        } else {
            m.longer = true;
        }
    }
    return m;
}

// Decides what the pending bytes are, or waits for more (not when final).
void KeyParser::settle(bool final, int64_t now, KeyOut& out) {
    Match m = lookup();
    Parsed g = parse_seq(pend_, npend_);
    if (!final && (m.longer || g.state == Seq::More)) return;
    if (m.exact >= 0) {
        emit_key(static_cast<uint16_t>(m.exact), out);
    } else if (g.state == Seq::Done) {
        if (g.word >= 0) {
            emit_key(static_cast<uint16_t>(g.word), out);
        } else {
            clear_pending();
        }
    } else if (g.state == Seq::More) {
        cut_off(now, out);
    } else {
        unmatched(now, out);
    }
}

// Time is up with a sequence unfinished.
void KeyParser::cut_off(int64_t now, KeyOut& out) {
    if (npend_ <= 2) {
        unmatched(now, out);
        return;
    }
    clear_pending();
}

// The pending bytes start no known sequence: ESC alone, ESC with a key
// (Alt-key, or ESC and then the key), or a broken sequence.
void KeyParser::unmatched(int64_t now, KeyOut& out) {
    if (npend_ > 2) {  // a byte that cannot be in a sequence: drop it, keep the byte
        uint8_t last = pend_[npend_ - 1];
        clear_pending();
        ground(last, now, out);
        return;
    }
    if (alt_) emit(kKeyEsc, out);
    if (npend_ == 1) {
        clear_pending();
        emit(kKeyEsc, out);
        return;
    }
    uint8_t x = pend_[1];
    clear_pending();
    int w = alt_char_word(x);
    if (w >= 0) {
        emit(static_cast<uint16_t>(w), out);
        return;
    }
    emit(kKeyEsc, out);
    ground(x, now, out);
}
