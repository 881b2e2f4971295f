// UUCP lock files beside the flock: claiming a device, telling a live holder
// from a stale claim, and giving the claim back on every way out.
#include "platform/comm/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/comm/comm.h"
#include "platform/pc/pc.h"

namespace {

constexpr int kNames = 2;  // the name given, and the device a link leads to
constexpr char kPrefix[] = "LCK..";
constexpr int kLockLen = 512;  // a lock directory longer than this is not used

// Owned by the lock files: the paths written for each port, kept in fixed
// buffers so that the crash path can remove them without allocating.
// behind[i] marks the claim of the device a link led to when it was claimed:
// that name cannot be found through the link again once the link is gone.
struct Held {
    char path[kNames][kLockLen];
    bool behind[kNames];
    int n;
};
Held g_held[kComPorts];
bool g_hooked = false;

Held& held_of(const Port& p) {
    return g_held[&p == &com_ports[1] ? 1 : 0];
}

const char* base_of(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

bool is_dir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The lock files' paths for dev: at most kNames, distinct, the name as given
// first. Returns the count.
int lock_paths(const char* dev, char out[kNames][kLockLen]) {
    const char* dir = uucp_lock_dir();
    char real[PATH_MAX];
    const char* names[kNames] = {base_of(dev), realpath(dev, real) ? base_of(real) : nullptr};
    int n = 0;
    for (const char* name : names) {
        if (!name || !*name || (n > 0 && strcmp(name, names[0]) == 0)) continue;
        if (snprintf(out[n], kLockLen, "%s/%s%s", dir, kPrefix, name) < kLockLen) ++n;
    }
    return n;
}

// The PID in a lock file: ASCII (the usual form) or a binary int of four
// bytes (the old one). 0 when there is none, -1 when a file is there that
// cannot be read.
pid_t read_pid(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n == static_cast<ssize_t>(sizeof(int))) {
        int bin;
        memcpy(&bin, buf, sizeof bin);
        return bin > 0 ? bin : 0;
    }
    if (n <= 0) return 0;
    buf[n] = '\0';
    long pid = strtol(buf, nullptr, 10);
    return pid > 0 && pid < INT_MAX ? static_cast<pid_t>(pid) : 0;
}

bool alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

void uucp_program(pid_t pid, char* out, size_t cap) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", static_cast<int>(pid));
    snprintf(out, cap, "another program");
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char name[64];
    ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    if (n <= 0) return;
    name[n] = '\0';
    name[strcspn(name, "\n")] = '\0';
    if (name[0]) snprintf(out, cap, "%s", name);
}

namespace {

int refuse(Port& p, const char* lock, pid_t pid) {
    char prog[64];
    uucp_program(pid, prog, sizeof prog);
    snprintf(p.err, sizeof p.err,
             "%s: port already in use by %s (PID %d, lock file %.511s) (close that "
             "program first)",
             p.dev, prog, static_cast<int>(pid), lock);
    return kComInUse;
}

// Writes our PID to lock: a file of its own first, then linked into place,
// so that nobody ever reads a half-written claim. 0, EEXIST when another
// program was quicker, or another errno.
int write_lock(const char* lock) {
    char tmp[kLockLen + 16];
    if (snprintf(tmp, sizeof tmp, "%s.%d", lock, static_cast<int>(getpid())) >= kLockLen + 16)
        return ENAMETOOLONG;
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    char text[16];
    int len = snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    bool wrote = write(fd, text, static_cast<size_t>(len)) == len;
    fchmod(fd, 0644);  // readable by every program that checks, whatever our umask
    close(fd);
    int err = wrote ? (link(tmp, lock) == 0 ? 0 : errno) : EIO;
    unlink(tmp);
    return err;
}

// One lock file: 0 claimed (or cannot be written), 1 ours already, or -3
// with p.err filled.
int claim(Port& p, const char* lock) {
    for (int tries = 0; tries < 2; ++tries) {
        pid_t pid = read_pid(lock);
        if (pid == getpid()) return 1;
        if (pid < 0) return 0;  // not ours to judge: the flock decides
        if (pid > 0 && alive(pid)) return refuse(p, lock, pid);
        if (access(lock, F_OK) == 0) unlink(lock);  // a stale claim, or one without a PID
        int err = write_lock(lock);
        if (err != EEXIST) return 0;
    }
    return 0;
}

void hook_exits() {
    if (g_hooked) return;
    g_hooked = true;
    pc_on_crash(uucp_release_all);
}

}  // namespace

const char* uucp_lock_dir() {
    static char dir[PATH_MAX];
    std::string wired = wiring_get("TALVORN_LOCKDIR");
    const char* fallback = is_dir("/run/lock") ? "/run/lock" : "/var/lock";
    snprintf(dir, sizeof dir, "%s", wired.empty() ? fallback : wired.c_str());
    return dir;
}

int uucp_lock(Port& p) {
    Held& h = held_of(p);
    uucp_unlock(p);
    char paths[kNames][kLockLen];
    int n = lock_paths(p.dev, paths);
    hook_exits();
    for (int i = 0; i < n; ++i) {
        int rc = claim(p, paths[i]);
        if (rc < 0) {
            uucp_unlock(p);
            return rc;
        }
        if (rc != 0 || read_pid(paths[i]) != getpid()) continue;
        memcpy(h.path[h.n], paths[i], kLockLen);
        h.behind[h.n++] = i > 0;
    }
    return kComOk;
}

void uucp_unlock(const Port& p) {
    Held& h = held_of(p);
    for (int i = 0; i < h.n; ++i)
        if (read_pid(h.path[i]) == getpid()) unlink(h.path[i]);
    h.n = 0;
}

void uucp_unlock_behind(const Port& p) {
    Held& h = held_of(p);
    int kept = 0;
    for (int i = 0; i < h.n; ++i) {
        if (!h.behind[i]) {
            memmove(h.path[kept], h.path[i], kLockLen);
            h.behind[kept++] = false;
        } else if (read_pid(h.path[i]) == getpid()) {
            unlink(h.path[i]);
        }
    }
    h.n = kept;
}

void uucp_release_all() {
    for (Held& h : g_held) {
        for (int i = 0; i < h.n; ++i) unlink(h.path[i]);
        h.n = 0;
    }
}

pid_t uucp_holder(const char* name) {
    char lock[kLockLen];
    if (snprintf(lock, sizeof lock, "%s/%s%s", uucp_lock_dir(), kPrefix, name) >= kLockLen)
        return 0;
    pid_t pid = read_pid(lock);
    return pid > 0 && !alive(pid) ? 0 : pid;
}
