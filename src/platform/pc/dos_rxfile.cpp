// Received files: written beside the name they are for and put in its place
// only when the receive ended well, so that a failed, cancelled or empty
// receive leaves the old file as it was.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr int kPartTries = 99;

// The file the receive is for: NAME, or the file a symbolic link NAME
// leads to (replacing the link itself would cut it). Empty when NAME is no
// regular file and does not name one yet: a device, a FIFO, a directory.
std::string destination(const char* name, struct stat* st, bool* exists) {
    std::string p = dos_path(name);
    *exists = stat(p.c_str(), st) == 0;
    if (*exists && !S_ISREG(st->st_mode)) return "";
    if (!*exists) return p;
    char real[PATH_MAX];
    return realpath(p.c_str(), real) ? std::string(real) : p;
}

DFile* open_part(DRxFile* r) {
    for (int i = 1; i <= kPartTries; ++i) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, i == 1 ? ".part" : ".part%d", i);
        r->part = r->dest + suffix;
        r->f = dos_fopen(r->part.c_str(), "wbx");
        if (r->f || errno != EEXIST) return r->f;
    }
    return nullptr;
}

}  // namespace

DFile* dos_rx_open(DRxFile* r, const char* name) {
    r->f = nullptr;
    r->part.clear();
    r->dest.clear();
    if (!name || !*name) return dos_fopen(name, "wb");
    struct stat st;
    bool exists = false;
    if (dos_device(name) == DosDevice::none) r->dest = destination(name, &st, &exists);
    if (r->dest.empty()) return r->f = dos_fopen(name, "wb");
    if (!open_part(r)) {
        r->part.clear();
        return nullptr;
    }
    return r->f;
}

int dos_rx_close(DRxFile* r, bool good) {
    bool ok = dos_fclose(r->f) == 0;
    r->f = nullptr;
    if (r->part.empty()) return ok ? 0 : -1;
    const char* part = r->part.c_str();
    struct stat got;
    bool empty = stat(part, &got) == 0 && got.st_size == 0;
    if (empty) {
        unlink(part);
        return ok ? 0 : -1;
    }
    if (!ok || !good) return ok ? 0 : -1;
    struct stat old;
    if (stat(r->dest.c_str(), &old) == 0) chmod(part, old.st_mode & 07777);
    if (rename(part, r->dest.c_str()) == 0) return 0;
    dos_fail(part, errno);
    return -1;
}
