// DOS directory searches: find-first / find-next in a private transfer area.
#include <cctype>
#include <cstring>

#include "services/handle.h"
#include "services/services.h"

namespace {

constexpr int kDirMax = 80;  // absolute directory, and directory plus name
constexpr int kNameMax = 13;
constexpr int kDtaSize = 128;
constexpr int kWorkMax = 256;  // scratch paths while a pattern is taken apart
constexpr int kCwdMax = 64;    // DOS's current-directory buffer
constexpr uint16_t kAttrDir = 0x10;

}  // namespace

struct DirSearch {
    uint16_t tag;
    char dir[kDirMax + 1];  // absolute, "X:\...\"
    char name[kNameMax + 1];
    uint8_t dta[kDtaSize];  // DOS keeps its search state here between calls
    uint16_t attrs;
    uint16_t calls;
    bool refused;  // the pattern does not fit: nothing ever matches
};
static_assert(sizeof(DirSearch) <= kHandleBlock);

namespace {

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

bool has_drive(const char* s) {
    return std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

Regs dos(uint16_t ax) {
    Regs r{};
    r.ax = ax;
    return r;
}

bool is_directory(const char* path) {
    Regs r = dos(0x4300);
    r.ds = pc_seg(path);
    r.dx = 0;
    return sys_dos(&r) == 0 && (r.cx & kAttrDir);
}

// Copies at most n characters of src into dst (cap bytes); false when cut.
bool copy(char* dst, int cap, const char* src, int n) {
    int len = 0;
    while (len < n && src[len]) ++len;
    if (len >= cap) return false;
    std::memcpy(dst, src, static_cast<size_t>(len));
    dst[len] = '\0';
    return true;
}

bool append(char* dst, int cap, const char* src) {
    int len = str_len(dst);
    return copy(dst + len, cap - len, src, kWorkMax);
}

// Splits a pattern into its directory part (as written) and its name pattern.
bool split_pattern(const char* pattern, char* dir, char* name) {
    int len = str_len(pattern);
    if (len >= kWorkMax - 1) return false;
    bool whole_dir = len == 0 || (len == 2 && has_drive(pattern)) || is_sep(pattern[len - 1]);
    if (whole_dir || is_directory(pattern)) {
        copy(dir, kWorkMax, pattern, len);
        if (!whole_dir) append(dir, kWorkMax, "\\");
        return copy(name, kWorkMax, "*.*", 3);
    }
    int cut = 0;
    for (int i = 0; i < len; ++i)
        if (pattern[i] == ':' || is_sep(pattern[i])) cut = i + 1;
    copy(dir, kWorkMax, pattern, cut);
    return copy(name, kWorkMax, pattern + cut, len - cut);
}

// The current directory of drive, with a leading and a trailing "\".
bool current_dir(char drive, char* out) {
    char cwd[kCwdMax + 1] = {};
    Regs r = dos(0x4700);
    r.dx = static_cast<uint16_t>(drive - 'A' + 1);
    r.ds = pc_seg(cwd);
    r.si = 0;
    if (sys_dos(&r) != 0) return false;
    cwd[kCwdMax] = '\0';
    copy(out, kWorkMax, "\\", 1);
    append(out, kWorkMax, cwd);
    return cwd[0] == '\0' || append(out, kWorkMax, "\\");
}

// Removes the last component of an absolute "\...\" path; the root stays.
void drop_component(char* path) {
    int len = str_len(path);
    if (len <= 1) return;
    int i = len - 2;
    while (i > 0 && !is_sep(path[i])) --i;
    path[i + 1] = '\0';
}

// Walks up one component for the leading "..", and one more for each "\.."
// after it; returns what follows the dots, without its separator.
const char* climb(const char* rest, char* path) {
    drop_component(path);
    rest += 2;
    while (is_sep(rest[0]) && rest[1] == '.' && rest[2] == '.') {
        drop_component(path);
        rest += 3;
    }
    return is_sep(*rest) ? rest + 1 : rest;
}

uint8_t current_drive() {
    Regs r = dos(0x1900);
    sys_dos(&r);
    return reg_lo(r.ax);
}

// Makes dir absolute: "X:\...\".
bool make_absolute(const char* dir, char* out, int cap) {
    char drive = has_drive(dir)
                     ? static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])))
                     : static_cast<char>('A' + current_drive());
    const char* rest = has_drive(dir) ? dir + 2 : dir;
    char path[kWorkMax];
    if (is_sep(rest[0])) {
        copy(path, kWorkMax, "", 0);
    } else {
        if (!current_dir(drive, path)) return false;
        if (rest[0] == '.' && rest[1] == '.') rest = climb(rest, path);
    }
    if (!append(path, kWorkMax, rest)) return false;
    int len = str_len(path);
    if ((len == 0 || !is_sep(path[len - 1])) && !append(path, kWorkMax, "\\")) return false;
    char head[3] = {drive, ':', '\0'};
    return copy(out, cap, head, 2) && append(out, cap, path);
}

uint16_t word_at(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void fill_entry(const uint8_t* dta, DirEnt* e) {
    uint16_t time = word_at(dta + 22);
    uint16_t date = word_at(dta + 24);
    int month = (date >> 5) & 0x0F;
    // Month 0 or 13-15 can only come from a damaged entry.
    if (month < 1 || month > 12) month = 1;
    e->attr = dta[21];
    e->time = clk_make(1980 + (date >> 9), month, date & 0x1F, time >> 11, (time >> 5) & 0x3F,
                       2 * (time & 0x1F));
    e->size =
        static_cast<uint32_t>(word_at(dta + 26)) | (static_cast<uint32_t>(word_at(dta + 28)) << 16);
    const char* name = reinterpret_cast<const char*>(dta + 30);
    int len = 0;
    while (len < kNameMax - 1 && name[len]) ++len;
    int start = 0;
    while (start < len && name[start] == ' ') ++start;
    while (len > start && name[len - 1] == ' ') --len;
    copy(e->name, sizeof e->name, name + start, len - start);
    e->spare = 0;
}

// One find-first (name given) or find-next in dta; the caller's transfer area
// is put back before returning. Returns 0 with e filled, else -1.
int find(uint16_t fn, const char* name, int attrs, uint8_t* dta, DirEnt* e) {
    Regs r = dos(0x2F00);
    sys_dos(&r);
    void* theirs = pc_ptr(r.es, r.bx);
    r = dos(0x1A00);
    r.ds = pc_seg(dta);
    r.dx = 0;
    sys_dos(&r);
    r = dos(fn);
    r.cx = static_cast<uint16_t>(attrs);
    if (name) {
        r.ds = pc_seg(name);
        r.dx = 0;
    }
    int rc = sys_dos(&r);
    r = dos(0x1A00);
    r.ds = pc_seg(theirs);
    r.dx = 0;
    sys_dos(&r);
    if (rc != 0) return -1;
    fill_entry(dta, e);
    return 0;
}

}  // namespace

int dir_stat(const char* name, int attrs, DirEnt* e) {
    uint8_t dta[kDtaSize] = {};
    return find(0x4E00, name, attrs, dta, e);
}

DirSearch* dir_open(const char* pattern, int attrs) {
    auto* s = static_cast<DirSearch*>(hnd_new(kTagSearch));
    s->attrs = static_cast<uint16_t>(attrs);
    char dir[kWorkMax];
    char name[kWorkMax];
    bool fits = split_pattern(pattern, dir, name) && str_len(name) <= kNameMax &&
                make_absolute(dir, s->dir, sizeof s->dir) &&
                str_len(s->dir) + str_len(name) <= kDirMax;
    if (fits) copy(s->name, sizeof s->name, name, kNameMax);
    s->refused = !fits;
    return s;
}

int dir_next(DirSearch* s, DirEnt* e) {
    hnd_check(s, kTagSearch);
    if (s->refused) return -1;
    char full[kDirMax + 1];
    str_join(full, sizeof full, s->dir, s->name);
    bool first = s->calls == 0;
    // The count stops short of wrapping so that a long search never starts over.
    if (s->calls < 0xFFFF) ++s->calls;
    return find(first ? 0x4E00 : 0x4F00, first ? full : nullptr, s->attrs, s->dta, e);
}

void dir_close(DirSearch* s) {
    hnd_release(s, kTagSearch);
}
