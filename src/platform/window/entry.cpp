// The data-entry kit: pictures and the one-line entry field.
#include "platform/window/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/window/wn_local.h"

// Edits one line of text or a number in place on the screen. get_data checks its arguments, loads
// the target into a Field as text, saves the cells it will cover, lets run() loop over drawing and
// keys, then stores the text and puts the screen back. The target is written only at the end, and
// only if the text was changed. Numbers are edited as decimal text and parsed when stored.
uint8_t gd_pattr = 0x07;
uint8_t gd_fattr = 0x70;

namespace {

constexpr int kPicBuffers = 4;

// The field being edited. text holds at most len characters.
struct Field {
    const char* pic;
    int kind;
    int len;
    char text[GD_PIC_MAX + 1];
    int n;           // characters in text
    int pos;         // cursor, 0..n
    // draw_field moves this just far enough to keep the cursor cell within the vw columns shown.
    int off;         // first field position shown
    int row, x, vw;  // screen row, first screen column and width of the field
    bool insert = true;
    bool fresh = true;  // nothing edited yet: a number's first figure replaces it
    bool changed = false;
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

// Copies at most len characters and puts the cursor behind them. A number can be cut as well:
// 12345 in a three-position field shows as 123, yet the target keeps 12345 unless the field is
// edited.
void load_target(Field& f, const void* target) {
    char buf[32] = "";
    const char* src = buf;
    if (f.kind == GD_TEXT)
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

// The changed flag protects a value the field could show only in part: leaving without an edit
// must not write the cut text back.
void store_target(const Field& f, void* target) {
    if (!f.changed) return;
    if (f.kind == GD_TEXT) {
        memcpy(target, f.text, static_cast<size_t>(f.n) + 1);
        return;
    }
    // An empty text or a lone "-" parses as 0. 99999 in a GD_INT field is clamped to 32767 before
    // the cast, which would otherwise wrap it.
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

void put_char(Field& f, int c) {
    // The first character typed into an untouched number starts it anew: 7 typed over 120 gives 7.
    // It is tested at position 0, where it will land, and before the old text is dropped, so a
    // refused key loses nothing.
    bool replace = f.fresh && is_number(f.kind);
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
    // Insert mode refuses once the field is full, wherever the cursor is; overwrite mode goes on
    // until the cursor has passed the last position.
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
            // The cursor steps left first, so the character deleted is the one that was before it.
            if (f.pos > 0) delete_at(f, --f.pos);
            break;
        default:
            return false;
    }
    // Any editing key, even one that moved nothing, ends the replace-on-first-figure state;
    // figures typed after it go into the shown number.
    f.fresh = false;
    return true;
}

int run(Field& f) {
    for (;;) {
        draw_field(f);
        int16_t k = wn_key();
        if (k == K_CR || k == K_ESC || k == K_BREAK) return k;
        if (edit(f, k)) continue;
        // Extended keys come as negative codes from key_code; those that edit() did not take are
        // ignored without a bell.
        if (k > 0) put_char(f, k);
    }
}

bool bad_args(int row, int col, const char* prompt, const char* picture, int kind,
              const void* target) {
    return !prompt || !picture || !picture[0] || !target || kind < GD_INT || kind > GD_LONG ||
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
