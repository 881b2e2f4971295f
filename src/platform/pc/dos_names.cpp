// DOS names on a Linux tree: drive letters, backslashes, devices, lookup
// without regard to case; and the file layer's last error.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// Owned by the file layer: the text of the last failure, naming the file.
char g_errtext[320] = "";
// The Linux directory standing for the root of drive C:, without its
// trailing '/'; empty for the Linux root itself.
std::string g_root;

struct DeviceName {
    const char* name;
    DosDevice dev;
};

constexpr DeviceName kDevices[] = {
    {"PRN", DosDevice::printer},
    {"LPT1", DosDevice::printer},
    {"NUL", DosDevice::null},
};

struct ErrnoCode {
    int err;
    uint16_t code;
};

constexpr ErrnoCode kDosCodes[] = {
    {ENOTDIR, 3},    {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},    {ENFILE, 4},
    {EACCES, 5},     {EPERM, 5},        {EEXIST, 5},   {EISDIR, 5},    {EROFS, 5},
    {ETXTBSY, 5},    {ENOTEMPTY, 5},    {EBUSY, 5},    {EBADF, 6},     {ENOMEM, 8},
    {ENOEXEC, 0x0B}, {EINVAL, 0x0D},    {EXDEV, 0x11}, {ENOSPC, 0x1D}, {EIO, 0x1D},
    {EPIPE, 0x1D},
};

constexpr uint16_t kGeneralFailure = 0x1F;

char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool fold_eq(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b)) return false;
    }
    return *a == *b;
}

bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

bool is_fifo(const char* name) {
    struct stat st;
    return name && stat(dos_path(name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// The drive letter goes, '\' becomes '/'. A name rooted with '\' starts at
// the drive's root; one rooted with '/' is a Linux path as it stands.
std::string host_form(const char* name) {
    if (name[0] && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
        name += 2;
    std::string p = name[0] == '\\' ? g_root + name : name;
    for (char& c : p) {
        if (c == '\\') c = '/';
    }
    return p;
}

// The entry of dir spelled like comp but for case; the first in byte order
// when several are, "" when none is.
std::string match_in(const std::string& dir, const std::string& comp) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::string best;
    while (dirent* e = readdir(d)) {
        if (fold_eq(e->d_name, comp.c_str()) && (best.empty() || best > e->d_name))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

std::string resolve(const std::string& p) {
    std::string out = p[0] == '/' ? "/" : "";
    size_t at = 0;
    while (at < p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos) end = p.size();
        std::string comp = p.substr(at, end - at);
        at = end + 1;
        if (comp.empty()) continue;
        std::string spelled = comp;
        if (comp != "." && comp != ".." && !exists(out + comp)) {
            std::string m = match_in(out, comp);
            if (!m.empty()) spelled = m;
        }
        out += spelled;
        if (end < p.size()) out += '/';
    }
    return out;
}

}  // namespace

DosDevice dos_device(const char* name) {
    if (!name) return DosDevice::none;
    std::string p = host_form(name);
    size_t slash = p.rfind('/');
    std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!last.empty() && last.back() == ':') last.pop_back();
    for (const DeviceName& d : kDevices) {
        if (fold_eq(last.c_str(), d.name)) return d.dev;
    }
    return DosDevice::none;
}

std::string dos_path(const char* name) {
    if (!name) return "";
    switch (dos_device(name)) {
        case DosDevice::printer:
            return wiring_get("TALVORN_PRN");
        case DosDevice::null:
            return "/dev/null";
        case DosDevice::none:
            break;
    }
    std::string p = host_form(name);
    if (p.empty()) return ".";
    return exists(p) ? p : resolve(p);
}

int dos_open_fd(const char* p, int oflags, mode_t perm) {
    int fd = open(p, oflags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, perm);
    if (fd < 0) return -1;
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && !(oflags & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

namespace {

const char* kind_name(mode_t m) {
    if (S_ISREG(m)) return nullptr;
    if (S_ISDIR(m)) return "a directory";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m)) return "a character device";
    if (S_ISBLK(m)) return "a block device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}

bool refused_kind(mode_t m, int oflags) {
    return S_ISDIR(m) || (!S_ISREG(m) && (oflags & O_ACCMODE) != O_WRONLY);
}

int refuse(const char* name, mode_t m) {
    if (S_ISDIR(m)) {
        dos_fail(name, EISDIR);
        errno = EISDIR;
        return -1;
    }
    char text[300];
    std::snprintf(text, sizeof text, "%s: %s, not a regular file (only regular files are read)",
                  name, kind_name(m));
    dos_fail_text(text);
    errno = EACCES;
    return -1;
}

}  // namespace

int dos_open_file(const char* name, const char* p, int oflags, mode_t perm, bool any_kind) {
    struct stat st;
    // Looked at before the open as well: opening a serial device already
    // raises its modem lines, which resets some boards.
    if (!any_kind && stat(p, &st) == 0 && refused_kind(st.st_mode, oflags))
        return refuse(name, st.st_mode);
    int fd = open(p, oflags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, perm);
    if (fd < 0) {
        dos_fail(name, errno);
        return -1;
    }
    // The path may have been replaced since the stat: the descriptor decides.
    if (!any_kind && fstat(fd, &st) == 0 && refused_kind(st.st_mode, oflags)) {
        close(fd);
        return refuse(name, st.st_mode);
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && !(oflags & O_NONBLOCK)) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

const char* dos_kind(const char* name) {
    struct stat st;
    if (!name || stat(dos_path(name).c_str(), &st) != 0) return nullptr;
    return kind_name(st.st_mode);
}

void dos_set_root(const char* dir) {
    g_root.clear();
    if (!dir || !*dir) return;
    char real[PATH_MAX];
    std::string d = realpath(dir, real) ? real : dir;
    while (!d.empty() && d.back() == '/') d.pop_back();
    g_root = d;
}

const std::string& dos_root() {
    return g_root;
}

const char* dos_errtext() {
    return g_errtext;
}

void dos_fail_text(const char* text) {
    int saved = errno;
    std::snprintf(g_errtext, sizeof g_errtext, "%s", text);
    errno = saved;
}

// errno is kept: callers go on to report it.
uint16_t dos_fail(const char* name, int err) {
    int saved = errno;
    // ENXIO on a FIFO is "nobody reads it", which strerror does not say.
    const char* why = err == ENXIO && is_fifo(name) ? "no program is reading this FIFO (start "
                                                      "its reader first)"
                                                    : std::strerror(err);
    std::snprintf(g_errtext, sizeof g_errtext, "%s: %s", name ? name : "", why);
    uint16_t code = dos_error_code(err, name ? host_form(name) : "");
    errno = saved;
    return code;
}

uint16_t dos_error_code(int err, const std::string& p) {
    if (err == ENOENT) {
        size_t slash = p.rfind('/');
        std::string parent = slash == std::string::npos ? "." : p.substr(0, slash + 1);
        struct stat st;
        return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 2 : 3;
    }
    for (const ErrnoCode& e : kDosCodes) {
        if (e.err == err) return e.code;
    }
    return kGeneralFailure;
}
