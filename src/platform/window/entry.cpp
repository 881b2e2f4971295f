// The data-entry kit: pictures, the one-line entry field and its file-name
// completion.
#include "platform/window/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/wn_local.h"

// Edits one line of text or a number in place on the screen. get_data checks its arguments, loads
// the target into a Field as text, saves the cells it will cover, lets run() loop over drawing and
// keys, then stores the text and puts the screen back. The target is written only at the end, and
// only if the text was changed. Numbers are edited as decimal text and parsed when stored.
uint8_t gd_pattr = 0x07;
uint8_t gd_fattr = 0x70;

namespace {

constexpr int kPicBuffers = 4;
constexpr int16_t K_CTRL_U = 0x15;

// The field being edited. text holds at most len characters.
struct Field {
    const char* pic;
    int kind;
    int len;
    char text[GD_PIC_MAX + 1];
    int n;           // characters in text
    int pos;         // cursor, 0..n
    int off;         // first field position shown
    int row, x, vw;  // screen row, first screen column and width of the field
    bool insert = true;
    bool fresh = true;  // nothing edited yet: the value shown is an offer
    bool changed = false;
    // Tab completion: the matches the last Tab found, where their name
    // starts in text, the one the next Tab puts; cycling while several did.
    std::vector<std::string> matches;
    int name_at = 0;
    size_t next_match = 0;
    bool cycling = false;
};

// What the entry covers, put back when it ends.
struct Under {
    int row, col, n;
    // One row is enough: get_data cuts prompt and field at the right edge, so n is at most kCols.
    uint8_t ch[kCols], at[kCols];
    int crow, ccol;
    bool visible;
};

// The caller sets row, col and n first; they say which cells to read.
void save_under(Under& u) {
    for (int i = 0; i < u.n; ++i) {
        u.ch[i] = wn_get_ch(u.row, u.col + i);
        u.at[i] = wn_get_at(u.row, u.col + i);
    }
    u.crow = pc_vid().crow;
    u.ccol = pc_vid().ccol;
    u.visible = wn_csr_visible();
}

void restore_under(const Under& u) {
    for (int i = 0; i < u.n; ++i) wn_put(u.row, u.col + i, u.ch[i], u.at[i]);
    wn_bios_cursor(u.crow, u.ccol);
    wn_csr_set_visible(u.visible);
    pc_touch();
}

bool is_number(int kind) {
    return kind == GD_INT || kind == GD_LONG;
}

void load_target(Field& f, const void* target) {
    char buf[32] = "";
    const char* src = buf;
    if (!is_number(f.kind))
        src = static_cast<const char*>(target);
    else if (f.kind == GD_INT)
        snprintf(buf, sizeof buf, "%d", *static_cast<const int16_t*>(target));
    else
        snprintf(buf, sizeof buf, "%ld", static_cast<long>(*static_cast<const int32_t*>(target)));
    int n = 0;
    while (n < f.len && src[n]) {
        f.text[n] = src[n];
        ++n;
    }
    f.text[n] = '\0';
    f.n = n;
    f.pos = n;
}

long clamp_long(long v, long lo, long hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

void store_target(const Field& f, void* target) {
    if (!f.changed) return;
    if (!is_number(f.kind)) {
        memcpy(target, f.text, static_cast<size_t>(f.n) + 1);
        return;
    }
    long v = strtol(f.text, nullptr, 10);
    if (f.kind == GD_INT)
        *static_cast<int16_t*>(target) = static_cast<int16_t>(clamp_long(v, INT16_MIN, INT16_MAX));
    else
        *static_cast<int32_t*>(target) = static_cast<int32_t>(clamp_long(v, INT32_MIN, INT32_MAX));
}

// The cell the cursor shows on: after a full field it stays on the last one.
int cursor_cell(const Field& f) {
    return f.pos < f.len ? f.pos : f.len - 1;
}

void draw_field(Field& f) {
    int cell = cursor_cell(f);
    // With vw 10 and off 0, a cursor on cell 10 moves off to 1, so the cursor shows in the last
    // column.
    if (cell < f.off) f.off = cell;
    if (cell >= f.off + f.vw) f.off = cell - f.vw + 1;
    for (int i = 0; i < f.vw; ++i) {
        int k = f.off + i;
        uint8_t ch = k < f.n ? static_cast<uint8_t>(f.text[k]) : ' ';
        wn_put(f.row, f.x + i, ch, gd_fattr);
    }
    wn_bios_cursor(f.row, f.x + cell - f.off);
    pc_touch();
}

// Tests a character against the picture position it would be typed at. A minus sign passes a '9'
// only at position 0 of a number kind.
bool takes(const Field& f, int c, int at) {
    if (c < 0x20 || c > 0xFF) return false;
    if (f.pic[at] != '9') return true;
    if (c >= '0' && c <= '9') return true;
    return c == '-' && at == 0 && is_number(f.kind);
}

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

// The first character typed replaces the offered value, except a directory
// prefix in a file name, which is offered to be extended.
bool replaces_offer(const Field& f) {
    if (!f.fresh) return false;
    return f.kind != GD_FILE || f.n == 0 || !is_sep(f.text[f.n - 1]);
}

void put_char(Field& f, int c) {
    bool replace = replaces_offer(f);
    if (!takes(f, c, replace ? 0 : f.pos)) {
        wn_bell();
        return;
    }
    if (replace) {
        f.n = 0;
        f.pos = 0;
        f.text[0] = '\0';
        f.changed = true;
    }
    f.fresh = false;
    if (f.pos >= f.len || (f.insert && f.n >= f.len)) {
        wn_bell();
        return;
    }
    if (f.insert) {
        memmove(f.text + f.pos + 1, f.text + f.pos, static_cast<size_t>(f.n - f.pos));
        ++f.n;
    } else if (f.pos == f.n) {
        ++f.n;
    }
    f.text[f.pos++] = static_cast<char>(c);
    f.text[f.n] = '\0';
    f.changed = true;
}

void delete_at(Field& f, int at) {
    if (at < 0 || at >= f.n) return;
    // The count n - at takes in the closing NUL, so the text stays terminated.
    memmove(f.text + at, f.text + at + 1, static_cast<size_t>(f.n - at));
    --f.n;
    f.changed = true;
}

// Editing keys; returns false for a key that is not one.
bool edit(Field& f, int16_t k) {
    switch (k) {
        case K_LEFT:
            if (f.pos > 0) --f.pos;
            break;
        case K_RIGHT:
            if (f.pos < f.n) ++f.pos;
            break;
        case K_HOME:
            f.pos = 0;
            break;
        case K_END:
            f.pos = f.n;
            break;
        case K_INS:
            f.insert = !f.insert;
            break;
        case K_DEL:
            delete_at(f, f.pos);
            break;
        case K_BS:
            if (f.pos > 0) delete_at(f, --f.pos);
            break;
        case K_CTRL_U:
            f.n = f.pos = 0;
            f.text[0] = '\0';
            f.changed = true;
            break;
        default:
            return false;
    }
    f.fresh = false;
    return true;
}

// Where the name part of a file name starts: after its last separator, or
// after a drive letter and colon.
int name_start(const Field& f) {
    for (int i = f.n; i > 0; --i) {
        if (is_sep(f.text[i - 1])) return i;
    }
    bool drive = f.n >= 2 && f.text[1] == ':' && wn_fold(static_cast<uint8_t>(f.text[0])) >= 'A' &&
                 wn_fold(static_cast<uint8_t>(f.text[0])) <= 'Z';
    return drive ? 2 : 0;
}

// The separator a completed directory gets: the one the text uses already;
// a DOS one after a drive, else the Linux one.
char dir_sep(const Field& f) {
    for (int i = f.name_at; i > 0; --i) {
        if (is_sep(f.text[i - 1])) return f.text[i - 1];
    }
    return f.name_at == 2 ? '\\' : '/';
}

bool starts_folded(const std::string& name, const std::string& stem) {
    if (name.size() < stem.size()) return false;
    for (size_t i = 0; i < stem.size(); ++i) {
        if (wn_fold(static_cast<uint8_t>(name[i])) != wn_fold(static_cast<uint8_t>(stem[i])))
            return false;
    }
    return true;
}

// A match the field can hold: it fits and the picture takes each character.
bool fits(const Field& f, const std::string& m) {
    if (f.name_at + static_cast<int>(m.size()) > f.len) return false;
    for (size_t i = 0; i < m.size(); ++i) {
        if (!takes(f, static_cast<uint8_t>(m[i]), f.name_at + static_cast<int>(i))) return false;
    }
    return true;
}

void find_matches(Field& f) {
    f.matches.clear();
    std::string dir(f.text, static_cast<size_t>(f.name_at));
    std::string stem(f.text + f.name_at);
    std::vector<DosEntry> list;
    if (!dos_list(dir.c_str(), &list)) return;
    char sep = dir_sep(f);
    for (const DosEntry& e : list) {
        // Hidden entries only when asked for, as a shell completes them.
        if (e.name[0] == '.' && (stem.empty() || stem[0] != '.')) continue;
        if (!starts_folded(e.name, stem)) continue;
        std::string m = e.dir ? e.name + sep : e.name;
        if (fits(f, m)) f.matches.push_back(m);
    }
}

// The longest prefix the matches share without regard to case, spelled as
// they spell it; where they spell it differently, as typed (stem) and the
// rest as the first match has it.
std::string shared_prefix(const std::vector<std::string>& m, const std::string& stem) {
    const std::string& first = m[0];
    size_t len = first.size();
    for (const std::string& s : m) {
        size_t i = 0;
        while (i < len && i < s.size() &&
               wn_fold(static_cast<uint8_t>(s[i])) == wn_fold(static_cast<uint8_t>(first[i])))
            ++i;
        len = i;
    }
    for (const std::string& s : m) {
        if (s.compare(0, len, first, 0, len) != 0)
            return stem + first.substr(stem.size(), len - stem.size());
    }
    return first.substr(0, len);
}

void put_name(Field& f, const std::string& name) {
    memcpy(f.text + f.name_at, name.c_str(), name.size() + 1);
    f.n = f.pos = f.name_at + static_cast<int>(name.size());
    f.changed = true;
    f.fresh = false;
}

// Tab in a file name: complete it, or put the next of several matches.
void complete(Field& f) {
    if (f.cycling) {
        put_name(f, f.matches[f.next_match]);
        f.next_match = (f.next_match + 1) % f.matches.size();
        return;
    }
    f.name_at = name_start(f);
    find_matches(f);
    if (f.matches.empty()) {
        wn_bell();
        return;
    }
    put_name(f, shared_prefix(f.matches, f.text + f.name_at));
    f.next_match = 0;
    f.cycling = f.matches.size() > 1;
}

int run(Field& f) {
    for (;;) {
        draw_field(f);
        int16_t k = wn_key();
        if (k == K_CR || k == K_ESC || k == K_BREAK) return k;
        if (k != K_TAB) f.cycling = false;
        if (k == K_TAB && f.kind == GD_FILE) {
            complete(f);
            continue;
        }
        if (edit(f, k)) continue;
        if (k > 0) put_char(f, k);
    }
}

bool bad_args(int row, int col, const char* prompt, const char* picture, int kind,
              const void* target) {
    return !prompt || !picture || !picture[0] || !target || kind < GD_INT || kind > GD_FILE ||
           row < 0 || row >= kRows || col < 0 || col >= kCols;
}

}  // namespace

void init_wfd() {
    init_wfc();
    gd_pattr = 0x07;
    gd_fattr = 0x70;
}

const char* def_pic(char c, int n) {
    static char bufs[kPicBuffers][GD_PIC_MAX + 1];
    static int next = 0;
    char* b = bufs[next];
    next = (next + 1) % kPicBuffers;
    if (n < 1) n = 1;
    if (n > GD_PIC_MAX) n = GD_PIC_MAX;
    memset(b, c, static_cast<size_t>(n));
    b[n] = '\0';
    return b;
}

int get_data(int row, int col, const char* prompt, const char* picture, int kind, void* target) {
    if (bad_args(row, col, prompt, picture, kind, target)) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    Field f{};
    f.pic = picture;
    f.kind = kind;
    f.len = static_cast<int>(strnlen(picture, GD_PIC_MAX));
    f.row = row;
    // Keep at least one cell of the field on the screen when the prompt is long.
    int plen = static_cast<int>(strlen(prompt));
    if (col + plen > kCols - 1) plen = kCols - 1 - col;
    f.x = col + plen;
    // At least 1, because the prompt was cut to leave the last column free.
    f.vw = f.len < kCols - f.x ? f.len : kCols - f.x;
    load_target(f, target);

    Under u{};
    u.row = row;
    u.col = col;
    u.n = f.x + f.vw - col;
    // Must come before the first wn_put, or restore_under would bring back the prompt instead of
    // what it covered.
    save_under(u);
    for (int i = 0; i < plen; ++i) wn_put(row, col + i, static_cast<uint8_t>(prompt[i]), gd_pattr);
    wn_csr_set_visible(true);
    int k = run(f);
    // ESC and Ctrl-Break store the edited text just as Enter does.
    store_target(f, target);
    restore_under(u);
    return k;
}
