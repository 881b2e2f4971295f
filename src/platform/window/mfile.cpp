// Memory files: creating, freeing and changing their lines.
#include <cstring>
#include <new>

#include "platform/window/wn_local.h"

namespace {

// Whether one of the lines from..to (exclusive) is as wide as the widest: only
// then can removing them make the memory file narrower.
bool holds_widest(const MFILE* mf, int from, int to) {
    for (int i = from; i < to; ++i)
        if (static_cast<int>(mf->lines[static_cast<size_t>(i)].size()) >= mf->widest) return true;
    return false;
}

void recount_widest(MFILE* mf) {
    int widest = 0;
    for (const std::string& s : mf->lines)
        if (static_cast<int>(s.size()) > widest) widest = static_cast<int>(s.size());
    mf->widest = widest;
}

// Stores one line (no new-line in it) at index, filling a gap with empty lines.
bool put_line(const char* text, size_t len, int index, MFILE* mf) {
    if (index >= mf->cap) {
        wn_errno = WN_E_LINES;
        return false;
    }
    if (len > static_cast<size_t>(mf->width)) len = static_cast<size_t>(mf->width);
    while (mf->count < index) {
        mf->lines.emplace_back();
        ++mf->count;
    }
    if (index == mf->count) {
        mf->lines.emplace_back(text, len);
        ++mf->count;
    } else {
        mf->lines[static_cast<size_t>(index)].assign(text, len);
    }
    if (static_cast<int>(len) > mf->widest) mf->widest = static_cast<int>(len);
    return true;
}

}  // namespace

MFILE* mf_def(const char* name, int lines, int width) {
    // A cut name would open some other file.
    if (lines < 1 || width < 1 || (name && strlen(name) >= sizeof MFILE::name)) {
        wn_errno = WN_E_ARG;
        return nullptr;
    }
    MFILE* mf = new (std::nothrow) MFILE;
    if (!mf) {
        wn_errno = WN_E_NOMEM;
        return nullptr;
    }
    if (name) strcpy(mf->name, name);
    mf->cap = lines;
    mf->width = width;
    return mf;
}

void free_mem(MFILE* mf) {
    delete mf;
}

void mf_clr(MFILE* mf) {
    if (!mf) return;
    std::deque<std::string>().swap(mf->lines);
    mf->count = 0;
    mf->widest = 0;
}

const char* mf_rwp(int index, MFILE* mf) {
    if (!mf || index < 0 || index >= mf->count) return nullptr;
    return mf->lines[static_cast<size_t>(index)].c_str();
}

int mf_rwrpl(const char* text, int index, MFILE* mf) {
    if (!mf || !text || index < 0) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    try {
        for (;;) {
            const char* nl = strchr(text, '\n');
            size_t len = nl ? static_cast<size_t>(nl - text) : strlen(text);
            if (!put_line(text, len, index, mf)) return 0;
            if (!nl || nl[1] == '\0') return 1;
            text = nl + 1;
            ++index;
        }
    } catch (const std::bad_alloc&) {
        wn_errno = WN_E_NOMEM;
        return 0;
    }
}

int mf_scrl(int n, int dir, int first, MFILE* mf) {
    if (!mf || n < 1 || first < 0 || first > mf->count || (dir != WN_UP && dir != WN_DOWN)) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    auto at = mf->lines.begin() + first;
    // The recall buffer drops a line at every line received once full: the
    // widest is counted again only when a line that may be it goes.
    bool recount;
    try {
        if (dir == WN_UP) {
            int gone = n < mf->count - first ? n : mf->count - first;
            recount = holds_widest(mf, first, first + gone);
            mf->lines.erase(at, at + gone);
        } else {
            int room = mf->cap - first;
            int added = n < room ? n : room;
            int kept = mf->cap - added;
            recount = holds_widest(mf, kept > first ? kept : first, mf->count);
            mf->lines.insert(at, static_cast<size_t>(added), std::string());
            while (static_cast<int>(mf->lines.size()) > mf->cap) mf->lines.pop_back();
        }
    } catch (const std::bad_alloc&) {
        wn_errno = WN_E_NOMEM;
        return 0;
    }
    mf->count = static_cast<int>(mf->lines.size());
    if (recount) recount_widest(mf);
    return 1;
}
