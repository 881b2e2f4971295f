// The Settings record, the settings file reader and its validator.
#include "term/settings.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/pc/pc.h"
#include "services/services.h"

Settings cfg{};

namespace {

constexpr int kLines = kIniLines;
constexpr int kMaxRead = 80;  // the largest line read

// How a line is taken once read.
enum class Kind {
    pattern,  // into a line buffer, matched against a pattern after all reads
    cut_cr,   // text, ended at its first CR
    cut_ctl,  // text, ended at its first byte of 1Fh or less
    as_read,  // text exactly as read, line end included
};

// A target of one conversion of a pattern: "%d" stores into num (nullptr
// reads and drops the number), "%Nc" stores into text of cap bytes, the
// terminator included.
struct Slot {
    int16_t* num = nullptr;
    char* text = nullptr;
    int cap = 0;
    // Implicit on purpose: a pattern's targets are listed as {&num, text}.
    // cppcheck-suppress noExplicitConstructor
    constexpr Slot(int16_t* p) : num(p) {}
    template <int N>
    // cppcheck-suppress noExplicitConstructor
    constexpr Slot(char (&t)[N]) : text(t), cap(N) {}
};

constexpr Slot kDrop{static_cast<int16_t*>(nullptr)};

struct IniLine {
    int n = 0;  // the line read takes at most n - 1 bytes
    Kind kind = Kind::pattern;
    char* text = nullptr;       // cut_cr, cut_ctl, as_read: the field, n bytes
    const char* pat = nullptr;  // pattern: the pattern and its targets
    const Slot* slots = nullptr;
    int nslots = 0;
};

// One bounded line read: at most n - 1 bytes, stopping after the first LF.
// Bytes are counted here rather than found again with strlen, so a NUL inside
// the line does not lose the position in the file. Stores a terminator after
// the bytes; at end of file stores nothing and returns 0.
int ini_gets(char* buf, int n, DFile* f) {
    int len = 0;
    while (len < n - 1) {
        int c = dos_fgetc(f);
        if (c < 0) break;
        buf[len++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (len > 0) buf[len] = '\0';
    return len;
}

bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "%d": leading white space skipped, an optional sign, then at least one
// figure. The value wraps in 16 bits as the 16-bit conversion it stands for.
// Returns the position after the number, or nullptr when there is none.
const char* scan_num(const char* s, int16_t* out) {
    while (is_space(*s)) ++s;
    bool neg = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (!is_digit(*s)) return nullptr;
    uint16_t v = 0;
    while (is_digit(*s)) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s++ - '0'));
    if (neg) v = static_cast<uint16_t>(0u - v);
    if (out) *out = static_cast<int16_t>(v);
    return s;
}

// "%Nc": up to width bytes, blanks included, fewer when the text ends first;
// none at all is a failure. Stores at most cap - 1 of them and a terminator.
const char* scan_chars(const char* s, int width, const Slot& slot) {
    if (*s == '\0') return nullptr;
    int len = 0;
    while (len < width && s[len] != '\0') ++len;
    int keep = len < slot.cap - 1 ? len : slot.cap - 1;
    std::memcpy(slot.text, s, static_cast<size_t>(keep));
    slot.text[keep] = '\0';
    return s + len;
}

// Matches s against pat as scanf does: a white-space character of the pattern
// matches any run of white space, also none; another plain character must
// match itself; each conversion takes the next slot. Stops at the first
// mismatch, leaving the targets of the conversions after it as they were.
void ini_scan(const char* s, const char* pat, const Slot* slots, int nslots) {
    int k = 0;
    while (*pat != '\0' && s != nullptr) {
        if (is_space(*pat)) {
            while (is_space(*s)) ++s;
            ++pat;
        } else if (*pat != '%') {
            if (*s != *pat) return;
            ++s;
            ++pat;
        } else {
            ++pat;
            int width = 0;
            while (is_digit(*pat)) width = width * 10 + (*pat++ - '0');
            if (k >= nslots) return;
            const Slot& slot = slots[k++];
            s = *pat == 'c' ? scan_chars(s, width > 0 ? width : 1, slot) : scan_num(s, slot.num);
            ++pat;
        }
    }
}

constexpr const char* kPat13 = "%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d";
constexpr const char* kPat19 = "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d";
constexpr const char* kPatKeys = "%d,%6c,%d,%6c,%d,%6c,%d";
constexpr const char* kPatLabel = "%6c,%80c";
constexpr const char* kPatSnd = "%d, %d, %d, %d, %d, %d";
constexpr const char* kPatPair = "%d,%d";
constexpr const char* kPatOne = "%d";

constexpr Slot kLine1[] = {
    &cfg.port,        &cfg.baud,     &cfg.data_bits, &cfg.parity,    &cfg.stop_bits,
    &cfg.rx_bufsz,    &cfg.tx_bufsz, &cfg.pace_cnt,  &cfg.pace_secs, &cfg.eof_char,
    &cfg.stamp_pause, &cfg.no_echo,  &cfg.xflow,
};

constexpr Slot kLine2[] = {
    &cfg.split_row, &cfg.split_mode,   &cfg.sound,      &cfg.rx_hilite,   &cfg.log_mode,
    &cfg.disk_log,  &cfg.prt_log,      &cfg.wrap_col,   &cfg.mac_err,     &cfg.lf_after_cr,
    &cfg.timer_min, &cfg.video_mode,   &cfg.stamp_mode, &cfg.alert1_on,   &cfg.alert2_on,
    &cfg.alert3_on, &cfg.recall_lines, &cfg.timer_on,   &cfg.split_start,
};

// The seventh number of the line is read and dropped.
constexpr Slot kLine5[] = {
    &cfg.f2_code, cfg.f2_label, &cfg.f3_code, cfg.f3_label, &cfg.f5_code, cfg.f5_label, kDrop,
};

constexpr Slot kLine9[] = {
    &cfg.prt_num,    &cfg.prt_on[0],  &cfg.prt_on[1],  &cfg.prt_on[2],  &cfg.prt_on[3],
    &cfg.prt_on[4],  &cfg.prt_on[5],  &cfg.prt_off[0], &cfg.prt_off[1], &cfg.prt_off[2],
    &cfg.prt_off[3], &cfg.prt_off[4], &cfg.prt_off[5],
};

constexpr Slot kLine57[] = {&cfg.alert1_snd[0], &cfg.alert1_snd[1], &cfg.alert1_snd[2],
                            &cfg.alert1_snd[3], &cfg.alert1_snd[4], &cfg.alert1_snd[5]};
constexpr Slot kLine58[] = {&cfg.alert2_snd[0], &cfg.alert2_snd[1], &cfg.alert2_snd[2],
                            &cfg.alert2_snd[3], &cfg.alert2_snd[4], &cfg.alert2_snd[5]};
constexpr Slot kLine59[] = {&cfg.alert3_snd[0], &cfg.alert3_snd[1], &cfg.alert3_snd[2],
                            &cfg.alert3_snd[3], &cfg.alert3_snd[4], &cfg.alert3_snd[5]};
constexpr Slot kLine60[] = {&cfg.err_snd[0], &cfg.err_snd[1], &cfg.err_snd[2],
                            &cfg.err_snd[3], &cfg.err_snd[4], &cfg.err_snd[5]};
constexpr Slot kLine61[] = {&cfg.fk_attr, &cfg.fk_label_attr};
constexpr Slot kLine62[] = {&cfg.tx_attr, &cfg.tx_border};
constexpr Slot kLine63[] = {&cfg.rx_attr, &cfg.rx_border};
constexpr Slot kLine64[] = {&cfg.rc_attr, &cfg.rc_border};
constexpr Slot kLine65[] = {&cfg.hilite_attr};

constexpr Slot kLev3[9][2] = {
    {cfg.lev3_label[0], cfg.lev3_mac[0]}, {cfg.lev3_label[1], cfg.lev3_mac[1]},
    {cfg.lev3_label[2], cfg.lev3_mac[2]}, {cfg.lev3_label[3], cfg.lev3_mac[3]},
    {cfg.lev3_label[4], cfg.lev3_mac[4]}, {cfg.lev3_label[5], cfg.lev3_mac[5]},
    {cfg.lev3_label[6], cfg.lev3_mac[6]}, {cfg.lev3_label[7], cfg.lev3_mac[7]},
    {cfg.lev3_label[8], cfg.lev3_mac[8]},
};

template <int N>
constexpr IniLine pat_line(int n, const char* pat, const Slot (&slots)[N]) {
    return {n, Kind::pattern, nullptr, pat, slots, N};
}

// A read never holds more than its field, whatever n says.
template <int N>
constexpr IniLine text_line(int n, Kind kind, char (&text)[N]) {
    return {n < N ? n : N, kind, text, nullptr, nullptr, 0};
}

// The file's 65 lines in order, with the size of each read. Built while
// compiling: a line too many or too few does not build.
constexpr std::array<IniLine, kLines> ini_lines() {
    std::array<IniLine, kLines> t{};
    size_t i = 0;
    t[i++] = pat_line(60, kPat13, kLine1);
    t[i++] = pat_line(60, kPat19, kLine2);
    t[i++] = text_line(60, Kind::cut_cr, cfg.stamp_text);
    t[i++] = text_line(60, Kind::cut_cr, cfg.stamp_fmt);
    t[i++] = pat_line(60, kPatKeys, kLine5);
    t[i++] = text_line(60, Kind::cut_ctl, cfg.mac_dir);
    t[i++] = text_line(60, Kind::cut_ctl, cfg.msg_dir);
    t[i++] = text_line(60, Kind::cut_ctl, cfg.log_dir);
    t[i++] = pat_line(60, kPat13, kLine9);
    t[i++] = text_line(60, Kind::cut_cr, cfg.alert1_text);
    t[i++] = text_line(60, Kind::cut_cr, cfg.alert2_text);
    t[i++] = text_line(75, Kind::as_read, cfg.alert2_reply);
    t[i++] = text_line(60, Kind::cut_cr, cfg.alert3_text);
    t[i++] = text_line(75, Kind::as_read, cfg.start_mac);
    t[i++] = text_line(75, Kind::as_read, cfg.exit_mac);
    t[i++] = text_line(75, Kind::as_read, cfg.spare_mac1);
    t[i++] = text_line(75, Kind::as_read, cfg.spare_mac2);
    for (auto& m : cfg.shift_mac) t[i++] = text_line(80, Kind::as_read, m);
    for (auto& m : cfg.ctrl_mac) t[i++] = text_line(80, Kind::as_read, m);
    for (auto& m : cfg.alt_mac) t[i++] = text_line(80, Kind::as_read, m);
    for (const auto& lev3 : kLev3) t[i++] = pat_line(80, kPatLabel, lev3);
    t[i++] = pat_line(28, kPatSnd, kLine57);
    t[i++] = pat_line(28, kPatSnd, kLine58);
    t[i++] = pat_line(28, kPatSnd, kLine59);
    t[i++] = pat_line(28, kPatSnd, kLine60);
    t[i++] = pat_line(28, kPatPair, kLine61);
    t[i++] = pat_line(28, kPatPair, kLine62);
    t[i++] = pat_line(28, kPatPair, kLine63);
    t[i++] = pat_line(28, kPatPair, kLine64);
    t[i++] = pat_line(28, kPatOne, kLine65);
    if (i != t.size()) throw "the settings file has 65 lines";
    return t;
}

constexpr std::array<IniLine, kLines> kLineTable = ini_lines();

void cut_text(const IniLine& ln) {
    if (ln.kind == Kind::cut_cr) {
        char* cr = std::strchr(ln.text, '\r');
        if (cr) *cr = '\0';
    } else if (ln.kind == Kind::cut_ctl) {
        ln.text[str_above(0x1F, ln.text)] = '\0';
    }
}

}  // namespace

int read_ini(DFile* f) {
    const auto& lines = kLineTable;
    // Pattern lines start empty, so a line missing from the file matches
    // nothing and leaves its fields alone.
    char bufs[kLines][kMaxRead] = {};
    int got = 0;
    for (int i = 0; i < kLines; ++i) {
        const IniLine& ln = lines[i];
        if (ln.kind == Kind::pattern) {
            if (ini_gets(bufs[i], ln.n < kMaxRead ? ln.n : kMaxRead, f) > 0) ++got;
        } else if (ini_gets(ln.text, ln.n, f) > 0) {
            cut_text(ln);
            ++got;
        }
    }
    for (int i = 0; i < kLines; ++i) {
        if (lines[i].kind == Kind::pattern)
            ini_scan(bufs[i], lines[i].pat, lines[i].slots, lines[i].nslots);
    }
    cfg.brk_len = 5;
    if (cfg.timer_min < 2) cfg.timer_min = 2;
    if (cfg.timer_min > 99) cfg.timer_min = 99;
    cfg.prt_num = static_cast<int16_t>(cfg.prt_num - 1);
    return got;
}

namespace {

// One check of the validator: the value must be one of set (when nset > 0)
// or lie within lo..hi. A message with a tail carries the value between msg
// and tail.
struct Check {
    int16_t* v;
    const int16_t* set;
    int nset;
    int lo, hi;
    const char* msg;
    const char* tail;
};

constexpr int16_t kPorts[] = {1, 2};
constexpr int16_t kBauds[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200};
constexpr int16_t kDataBits[] = {7, 8};
constexpr int16_t kStopBits[] = {1, 2};

constexpr Check flag(int16_t* v, const char* msg) {
    return {v, nullptr, 0, 0, 1, msg, nullptr};
}

template <int N>
constexpr Check one_of(int16_t* v, const int16_t (&set)[N], const char* msg) {
    return {v, set, N, 0, 0, msg, nullptr};
}

constexpr Check range(int16_t* v, int lo, int hi, const char* msg) {
    return {v, nullptr, 0, lo, hi, msg, nullptr};
}

// The line ends are written as DOS text output puts them on the console.
const Check kChecks[] = {
    one_of(&cfg.port, kPorts, " Port # must be 1 for com1: or 2 for com2:\r\n\r\n "),
    one_of(&cfg.baud, kBauds, "Speed must be 110, 300, 600, 1200, 2400, 4800 or 9600 or 19200"),
    one_of(&cfg.data_bits, kDataBits, "Data bits must be 7 or 8"),
    range(&cfg.parity, 0, 2, "Parity must be 0,1,or 2"),
    one_of(&cfg.stop_bits, kStopBits, "Stop bits must be 1 or 2"),
    flag(&cfg.rx_hilite, "Highlight toggle code incorrect"),
    flag(&cfg.sound, " Sound toggle incorrect"),
    flag(&cfg.prt_log, " Print toggle incorrect"),
    flag(&cfg.disk_log, " File capture toggle incorrect"),
    flag(&cfg.log_mode, "File Capture append flag incorrect"),
    flag(&cfg.mac_err, "Macro Error flag inccorect"),
    range(&cfg.wrap_col, 0, 256, "Word Wrap Point must be between 0 and 256."),
    flag(&cfg.xflow, "Xflow flag inccorect"),
    {&cfg.prt_num, nullptr, 0, -1, 2, " Printer error #", ",  Not 1 or 2 or 3 "},
};

bool passes(const Check& c) {
    int v = *c.v;
    if (c.nset == 0) return v >= c.lo && v <= c.hi;
    for (int i = 0; i < c.nset; ++i) {
        if (c.set[i] == v) return true;
    }
    return false;
}

const char* fault_text(const Check& c, char* buf, int cap) {
    if (!c.tail) return c.msg;
    if (!buf || cap <= 0) return c.msg;
    std::snprintf(buf, static_cast<size_t>(cap), "%s%d%s", c.msg, *c.v, c.tail);
    return buf;
}

}  // namespace

const char* ini_fault(char* buf, int cap) {
    for (const Check& c : kChecks) {
        if (!passes(c)) return fault_text(c, buf, cap);
    }
    return nullptr;
}

void ini_convert() {
    cfg.port = static_cast<int16_t>(cfg.port - 1);
}

int check_ini() {
    char buf[80];
    const char* msg = ini_fault(buf, sizeof buf);
    if (!msg) {
        ini_convert();
        return 0;
    }
    pc_con_write(msg, std::strlen(msg));
    pc_exit(1);
}
