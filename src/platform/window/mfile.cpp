// Memory files: creating, freeing and changing their lines.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/window/wn_local.h"

namespace {

// A width whose lines a slot length still holds.
constexpr int kMaxWidth = 0xFFFF;

// The widest follows the lines' lengths as they come and go: a count of the
// lines of each length, so that the recall buffer, dropping a line at every
// line received, never measures all of them again.
void count_in(MFILE* mf, int len) {
    ++mf->of_len[static_cast<size_t>(len)];
    if (len > mf->widest) mf->widest = len;
}

void count_out(MFILE* mf, int len) {
    if (--mf->of_len[static_cast<size_t>(len)] > 0 || len < mf->widest) return;
    while (mf->widest > 0 && mf->of_len[static_cast<size_t>(mf->widest)] == 0) --mf->widest;
}

// Line i (below the count) gets text: its old length counted out.
void set_line(MFILE* mf, int i, const char* text, size_t len) {
    size_t slot = static_cast<size_t>(mf->slot_of(i));
    char* at = mf->line(i);
    if (len) std::memmove(at, text, len);
    at[len] = '\0';
    count_out(mf, mf->lens[slot]);
    mf->lens[slot] = static_cast<uint16_t>(len);
    count_in(mf, static_cast<int>(len));
}

// Line from into line to's slot; the lines counted stay as they are.
void move_line(MFILE* mf, int to, int from) {
    std::memmove(mf->line(to), mf->line(from), static_cast<size_t>(mf->len(from)) + 1);
    mf->lens[static_cast<size_t>(mf->slot_of(to))] = static_cast<uint16_t>(mf->len(from));
}

// A new line i, the count raised past it: an empty one first.
void new_line(MFILE* mf, int i, const char* text, size_t len) {
    mf->lens[static_cast<size_t>(mf->slot_of(i))] = 0;
    ++mf->of_len[0];
    set_line(mf, i, text, len);
}

// Stores one line (no new-line in it) at index, filling a gap with empty lines.
bool put_line(const char* text, size_t len, int index, MFILE* mf) {
    if (index >= mf->cap) {
        wn_errno = WN_E_LINES;
        return false;
    }
    if (len > static_cast<size_t>(mf->width)) len = static_cast<size_t>(mf->width);
    while (mf->count < index) new_line(mf, mf->count++, "", 0);
    if (index == mf->count)
        new_line(mf, mf->count++, text, len);
    else
        set_line(mf, index, text, len);
    return true;
}

}  // namespace

MFILE* mf_def(const char* name, int lines, int width) {
    // A cut name would open some other file.
    if (lines < 1 || width < 1 || width > kMaxWidth ||
        (name && strlen(name) >= sizeof MFILE::name)) {
        wn_errno = WN_E_ARG;
        return nullptr;
    }
    MFILE* mf = new (std::nothrow) MFILE;
    if (!mf) {
        wn_errno = WN_E_NOMEM;
        return nullptr;
    }
    // Left unset: a slot is written before it is read, and a large recall
    // buffer's pages stay untouched until lines come.
    size_t slots = static_cast<size_t>(lines);
    mf->text.reset(new (std::nothrow) char[slots * (static_cast<size_t>(width) + 1)]);
    mf->lens.reset(new (std::nothrow) uint16_t[slots]);
    mf->of_len.reset(new (std::nothrow) int[static_cast<size_t>(width) + 1]());
    if (!mf->text || !mf->lens || !mf->of_len) {
        delete mf;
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
    mf->count = 0;
    mf->widest = 0;
    mf->head = 0;
    std::fill(mf->of_len.get(), mf->of_len.get() + mf->width + 1, 0);
}

const char* mf_rwp(int index, MFILE* mf) {
    if (!mf || index < 0 || index >= mf->count) return nullptr;
    return mf->line(index);
}

int mf_rwrpl(const char* text, int index, MFILE* mf) {
    if (!mf || !text || index < 0) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    for (;;) {
        const char* nl = strchr(text, '\n');
        size_t len = nl ? static_cast<size_t>(nl - text) : strlen(text);
        if (!put_line(text, len, index, mf)) return 0;
        if (!nl || nl[1] == '\0') return 1;
        text = nl + 1;
        ++index;
    }
}

int mf_add(const char* text, size_t len, MFILE* mf) {
    if (!mf || !text) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    if (mf->count < mf->cap) return put_line(text, len, mf->count, mf) ? 1 : 0;
    // The oldest line's slot becomes the newest line's.
    if (len > static_cast<size_t>(mf->width)) len = static_cast<size_t>(mf->width);
    mf->head = mf->slot_of(1 % mf->cap);
    set_line(mf, mf->count - 1, text, len);
    return 1;
}

int mf_scrl(int n, int dir, int first, MFILE* mf) {
    if (!mf || n < 1 || first < 0 || first > mf->count || (dir != WN_UP && dir != WN_DOWN)) {
        wn_errno = WN_E_ARG;
        return 0;
    }
    if (dir == WN_UP) {
        int gone = n < mf->count - first ? n : mf->count - first;
        for (int i = first; i < first + gone; ++i) count_out(mf, mf->len(i));
        if (first == 0) {
            mf->head = mf->slot_of(gone % mf->cap);
        } else {
            for (int i = first; i + gone < mf->count; ++i) move_line(mf, i, i + gone);
        }
        mf->count -= gone;
        return 1;
    }
    int room = mf->cap - first;
    int added = n < room ? n : room;
    int count = mf->count + added < mf->cap ? mf->count + added : mf->cap;
    for (int i = count - added > first ? count - added : first; i < mf->count; ++i)
        count_out(mf, mf->len(i));
    if (first == 0) {
        mf->head = mf->slot_of(mf->cap - added);
    } else {
        for (int i = count - 1; i >= first + added; --i) move_line(mf, i, i - added);
    }
    mf->count = count;
    for (int i = first; i < first + added; ++i) {
        mf->line(i)[0] = '\0';
        mf->lens[static_cast<size_t>(mf->slot_of(i))] = 0;
        count_in(mf, 0);
    }
    return 1;
}
