// Loading memory files from text files and saving them.
#include <cstring>
#include <new>
#include <string>

#include "platform/window/wn_local.h"

namespace {

// Fills a memory file from a text file and writes one back. Loading gathers characters into a
// LineIn, which store hands to mf_add at each new-line; any failure goes through fail, so a partly
// read file never remains in memory. Saving writes the lines in order, passing each byte through
// wn_file_form when one is set.
constexpr int kTabStop = 8;

// One line being read: its characters cut at the width, the column counted
// on past it so that TABs after the cut still land on their stops.
struct LineIn {
    std::string text;
    int col = 0;
};

void add_char(LineIn& ln, int c, int width) {
    // From column 10 a TAB counts 6 columns, to 16; with width 12 only the first 2 blanks are
    // stored.
    int n = c == '\t' ? kTabStop - ln.col % kTabStop : 1;
    for (int i = 0; i < n; ++i, ++ln.col)
        if (ln.col < width) ln.text.push_back(c == '\t' ? ' ' : static_cast<char>(c));
}

int fail(MFILE* mf, DFile* f, int err) {
    if (f) dos_fclose(f);
    mf_clr(mf);
    wn_errno = err;
    return err;
}

int store(MFILE* mf, LineIn& ln) {
    // Checked first because mf_add on a full file would drop the oldest line instead of failing.
    if (mf->count >= mf->cap) return WN_E_LINES;
    mf_add(ln.text.data(), ln.text.size(), mf);
    ln = LineIn{};
    return 0;
}

int read_lines(MFILE* mf, DFile* f) {
    LineIn ln;
    bool open_line = false;
    for (int c; (c = dos_fgetc(f)) != -1;) {
        if (c == '\n') {
            if (int err = store(mf, ln)) return err;
            open_line = false;
            continue;
        }
        add_char(ln, c, mf->width);
        open_line = true;
    }
    if (dos_ferror(f)) return WN_E_IO;
    // A last line without a new-line still counts, while a new-line at the very end adds no empty
    // line.
    return open_line ? store(mf, ln) : 0;
}

// "a..." or "w..." only, always in text mode: the caller's mode never reaches
// the file layer as written.
const char* text_mode(const char* mode) {
    if (!mode) return nullptr;
    if (mode[0] == 'a') return "a";
    if (mode[0] == 'w') return "w";
    return nullptr;
}

}  // namespace

int mf_rd(MFILE* mf) {
    if (!mf || !mf->name[0]) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    mf_clr(mf);
    mf->top = 0;
    mf->left = 0;
    DFile* f = dos_fopen(mf->name, "r");
    if (!f) return fail(mf, nullptr, WN_E_OPEN);
    int err;
    // Growing the line's string can throw; caught here, the file is still closed and the caller
    // gets an error number.
    try {
        err = read_lines(mf, f);
    } catch (const std::bad_alloc&) {
        err = WN_E_NOMEM;
    }
    if (err) return fail(mf, f, err);
    dos_fclose(f);
    return 0;
}

int mf_wr(const char* name, const char* mode, MFILE* mf) {
    const char* m = text_mode(mode);
    if (!name || !m || !mf) {
        wn_errno = WN_E_ARG;
        return WN_E_ARG;
    }
    DFile* f = dos_fopen(name, m);
    if (!f) {
        wn_errno = WN_E_OPEN;
        return WN_E_OPEN;
    }
    bool ok = true;
    std::string form;
    for (int i = 0; i < mf->count; ++i) {
        const char* s = mf->line(i);
        size_t n = static_cast<size_t>(mf->len(i));
        if (wn_file_form) {
            form.clear();
            uint8_t b[4];
            // The call fills b and yields the length while append's arguments are evaluated, so b
            // is ready when append copies it.
            for (size_t k = 0; k < n; ++k)
                form.append(reinterpret_cast<char*>(b),
                            static_cast<size_t>(wn_file_form(static_cast<uint8_t>(s[k]), b)));
            s = form.data();
            n = form.size();
        }
        if (n && dos_fwrite(s, 1, n, f) != n) ok = false;
        if (dos_fputc('\n', f) < 0) ok = false;
        if (!ok) break;
    }
    // The file is closed after a failed write too, and a failing close makes the whole save fail.
    if (dos_fclose(f) != 0) ok = false;
    if (!ok) {
        wn_errno = WN_E_IO;
        return WN_E_IO;
    }
    return 0;
}
