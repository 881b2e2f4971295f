// DOS directory searches of int 21h (find first 4Eh, find next 4Fh) over
// Linux directories, and the disk transfer area they report into (1Ah, 2Fh);
// and the plain listing of a directory that the entry kit's completion uses.
//
// A search takes a snapshot of the matching entries at find-first; the DTA
// holds only which snapshot and how far along, so stale or foreign DTAs
// simply find nothing more.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr size_t kDtaSize = 128;
constexpr int kSlots = 16;
constexpr uint8_t kMagic = 0xDA;
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrNoMoreFiles = 0x12;
// Where the search state and the result lie in the DTA.
constexpr size_t kAtMagic = 0, kAtSlot = 12, kAtGen = 14, kAtPos = 16;
constexpr size_t kAtAttr = 21, kAtTime = 22, kAtDate = 24, kAtSize = 26, kAtName = 30;

struct Found {
    char name[13];
    uint8_t attr;
    uint16_t time, date;
    uint32_t size;
};

struct Search {
    std::vector<Found> found;
    uint16_t gen;
    bool used;
};

// Owned by the directory search: the snapshots and the current DTA.
struct FindState {
    Search slot[kSlots];
    int next_slot;
    uint16_t gen;
    uint8_t own_dta[kDtaSize];
    uint8_t* dta;
} g_find = {{}, 0, 0, {}, nullptr};

uint8_t* dta() {
    return g_find.dta ? g_find.dta : g_find.own_dta;
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool dos_char(unsigned char c) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return alnum || (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

// A base of 1 to 8 and an extension of 0 to 3 of DOS's characters.
bool valid_83(const char* n) {
    const char* dot = std::strchr(n, '.');
    size_t base = dot ? static_cast<size_t>(dot - n) : std::strlen(n);
    size_t ext = dot ? std::strlen(dot + 1) : 0;
    if (base < 1 || base > 8 || ext > 3 || (dot && ext == 0)) return false;
    for (const char* p = n; *p; ++p) {
        if (p != dot && !dos_char(static_cast<unsigned char>(*p))) return false;
    }
    return true;
}

// The 11-character directory form: base padded to 8, extension to 3, upper
// case; in a pattern '*' fills the rest of its part with '?'.
void fcb_form(const char* s, char out[11]) {
    std::memset(out, ' ', 11);
    for (int part = 0, at = 0, width = 8; part < 2; ++part, at = 8, width = 3) {
        for (int i = 0; *s && *s != '.'; ++s) {
            if (*s == '*') {
                for (; i < width; ++i) out[at + i] = '?';
            } else if (i < width) {
                out[at + i++] = upper(*s);
            }
        }
        if (*s == '.') ++s;
    }
}

bool matches(const char pat[11], const char* name) {
    char n[11];
    fcb_form(name, n);
    for (int i = 0; i < 11; ++i) {
        if (pat[i] != '?' && pat[i] != n[i]) return false;
    }
    return true;
}

// DOS stamps run from 1980 to 2107; an older file reads as 1980-01-01 00:00.
void stamp(time_t t, Found* f) {
    tm lt{};
    localtime_r(&t, &lt);
    int year = lt.tm_year + 1900;
    if (year < 1980) {
        year = 1980;
        lt.tm_mon = lt.tm_hour = lt.tm_min = lt.tm_sec = 0;
        lt.tm_mday = 1;
    }
    year = std::min(year, 2107);
    f->date = static_cast<uint16_t>((year - 1980) << 9 | (lt.tm_mon + 1) << 5 | lt.tm_mday);
    f->time = static_cast<uint16_t>(lt.tm_hour << 11 | lt.tm_min << 5 | lt.tm_sec / 2);
}

// The entry as DOS would list it, or false when it is not to be listed.
bool entry(int dirfd, const char* name, const char pat[11], uint16_t want, Found* f) {
    struct stat st;
    if (!valid_83(name) || !matches(pat, name)) return false;
    if (fstatat(dirfd, name, &st, 0) != 0) return false;
    bool dir = S_ISDIR(st.st_mode);
    if ((!dir && !S_ISREG(st.st_mode)) || (dir && !(want & kAttrDirectory))) return false;
    f->attr = static_cast<uint8_t>((dir ? kAttrDirectory : 0) |
                                   (faccessat(dirfd, name, W_OK, 0) != 0 ? kAttrReadOnly : 0));
    f->size = dir ? 0 : static_cast<uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
    stamp(st.st_mtime, f);
    size_t i = 0;
    for (; i < sizeof f->name - 1 && name[i]; ++i) f->name[i] = upper(name[i]);
    f->name[i] = 0;
    return true;
}

// Calls fn(dirfd, name) for each entry of the host directory; 0, or the
// errno of the failed open.
template <class Fn>
int scan_dir(const std::string& host, Fn fn) {
    DIR* d = opendir(host.c_str());
    if (!d) return errno;
    while (dirent* de = readdir(d)) fn(dirfd(d), de->d_name);
    closedir(d);
    return 0;
}

// Fills v with the matches of the pattern; 0, or the DOS error.
uint16_t collect(const std::string& pattern, uint16_t want, std::vector<Found>* v) {
    size_t cut = pattern.find_last_of("\\/:");
    std::string dir = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
    if (name.empty()) name = "*.*";
    std::string host = dos_path(dir.empty() ? "." : dir.c_str());
    char pat[11];
    fcb_form(name.c_str(), pat);
    int e = scan_dir(host, [&](int fd, const char* n) {
        Found f{};
        if (entry(fd, n, pat, want, &f)) v->push_back(f);
    });
    if (e != 0) {
        dos_fail(pattern.c_str(), e);
        return e == ENOENT ? 3 : dos_error_code(e, host);
    }
    std::sort(v->begin(), v->end(),
              [](const Found& a, const Found& b) { return std::strcmp(a.name, b.name) < 0; });
    bool wild = name.find_first_of("*?") != std::string::npos;
    return v->empty() ? (wild ? kErrNoMoreFiles : kErrFileNotFound) : 0;
}

void report(const Found& f) {
    uint8_t* d = dta();
    d[kAtAttr] = f.attr;
    put16(d + kAtTime, f.time);
    put16(d + kAtDate, f.date);
    put16(d + kAtSize, static_cast<uint16_t>(f.size));
    put16(d + kAtSize + 2, static_cast<uint16_t>(f.size >> 16));
    std::memset(d + kAtName, 0, 13);
    std::memcpy(d + kAtName, f.name, std::strlen(f.name));
}

void d_set_dta(Regs& r, uint16_t&) {
    g_find.dta = static_cast<uint8_t*>(pc_ptr(r.ds, r.dx));
}

void d_get_dta(Regs& r, uint16_t&) {
    r.es = pc_seg(dta());
    r.bx = 0;
}

void d_find_first(Regs& r, uint16_t& flags) {
    std::string pattern;
    if (!dos_arg(r.ds, r.dx, &pattern)) return int_fail(r, flags, 3);
    int s = g_find.next_slot;
    Search& sr = g_find.slot[s];
    sr.found.clear();
    sr.used = false;
    if (uint16_t err = collect(pattern, r.cx, &sr.found); err != 0) return int_fail(r, flags, err);
    g_find.next_slot = (s + 1) % kSlots;
    sr.used = true;
    sr.gen = ++g_find.gen;
    uint8_t* d = dta();
    std::memset(d, 0, kAtAttr);
    d[kAtMagic] = kMagic;
    put16(d + kAtSlot, static_cast<uint16_t>(s));
    put16(d + kAtGen, sr.gen);
    put16(d + kAtPos, 1);
    report(sr.found[0]);
    r.ax = 0;
}

void d_find_next(Regs& r, uint16_t& flags) {
    uint8_t* d = dta();
    uint16_t s = get16(d + kAtSlot), pos = get16(d + kAtPos);
    bool ours = d[kAtMagic] == kMagic && s < kSlots && g_find.slot[s].used &&
                g_find.slot[s].gen == get16(d + kAtGen);
    if (!ours || pos >= g_find.slot[s].found.size()) {
        if (ours) g_find.slot[s].used = false;
        return int_fail(r, flags, kErrNoMoreFiles);
    }
    report(g_find.slot[s].found[pos]);
    put16(d + kAtPos, static_cast<uint16_t>(pos + 1));
    r.ax = 0;
}

constexpr FnEntry kFindFns[] = {
    {0x1A, d_set_dta},
    {0x2F, d_get_dta},
    {0x4E, d_find_first},
    {0x4F, d_find_next},
};

}  // namespace

FnTable dos_find_fns() {
    return {kFindFns, std::size(kFindFns)};
}

bool dos_list(const char* dir, std::vector<DosEntry>* out) {
    out->clear();
    int e = scan_dir(dos_path(dir), [&](int fd, const char* n) {
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0) return;
        struct stat st;
        bool is_dir = fstatat(fd, n, &st, 0) == 0 && S_ISDIR(st.st_mode);
        out->push_back({n, is_dir});
    });
    if (e != 0) {
        dos_fail(dir, e);
        return false;
    }
    std::sort(out->begin(), out->end(),
              [](const DosEntry& a, const DosEntry& b) { return a.name < b.name; });
    return true;
}

void dos_find_reset() {
    for (Search& s : g_find.slot) {
        s.found.clear();
        s.used = false;
    }
    g_find.dta = nullptr;
}
