// The device layer: parsing the wiring value, opening a tty or a new
// pseudo-terminal with exclusive access, staging and reading back termios.
#include <fcntl.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/comm/comm.h"
#include "platform/comm/port.h"
#include "platform/comm/termios2.h"
#include "platform/comm/uucp_lock.h"

namespace {

constexpr char kPtyPrefix[] = "pty:";
constexpr char kMemPrefix[] = "mem:";

struct SpeedName {
    long bps;
    speed_t code;
};

const SpeedName kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

// What a person is told for each kind of failure: the code the kit returns,
// a reason where strerror's would mislead, and what to do about it.
struct ErrKind {
    int err;
    int code;
    const char* reason;  // nullptr: strerror
    const char* hint;    // @ stands for the wiring variable; nullptr: none
};

const ErrKind kErrKinds[] = {
    {ENOENT, kComNoDevice, nullptr, "set @ to the serial device, for example /dev/ttyUSB0"},
    {ENODEV, kComNoDevice, nullptr, "set @ to the serial device, for example /dev/ttyUSB0"},
    {ENXIO, kComNoDevice, nullptr, "set @ to the serial device, for example /dev/ttyUSB0"},
    {EIO, kComNoDevice, "no serial hardware answers there", "set @ to the serial device"},
    {EACCES, kComDenied, nullptr,
     "join the dialout group (sudo usermod -aG dialout $USER, log in again) or set @"},
    {EPERM, kComDenied, nullptr,
     "join the dialout group (sudo usermod -aG dialout $USER, log in again) or set @"},
    {EBUSY, kComInUse, "port already in use by another program", "close that program first"},
    {EWOULDBLOCK, kComInUse, "port already in use by another program", "close that program first"},
    {ENOMEM, kComNoMem, nullptr, nullptr},
    {ENOTTY, kComSysErr, "not a serial device", "set @ to the serial device"},
    {EEXIST, kComSysErr, "exists and is not a link", "remove it or choose another pty: name"},
};

const char* wiring_name(const Port& p) {
    return &p == &com_ports[1] ? "TALVORN_COM2" : "TALVORN_COM1";
}

// A cut name would open (or link) something else than was asked for.
int name_too_long(Port& p, const char* path, size_t len) {
    snprintf(p.err, sizeof p.err,
             "%.40s...: the name is %zu characters long, more than the %d the comm kit takes "
             "(set %s to a shorter path, for example a symbolic link to it)",
             path, len, kDevLen - 1, wiring_name(p));
    return kComNameLong;
}

// Opens a tty for the kit: non-blocking (a real port must not wait for
// carrier), not our controlling terminal, locked against every other opener.
// Returns the descriptor, or -1 with *err set.
int open_tty(const char* path, termios* saved, int* err) {
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    if (!isatty(fd)) {
        *err = ENOTTY;
        close(fd);
        return -1;
    }
    // flock catches other programs that lock (and a second open in this
    // process, even as root); TIOCEXCL keeps out those that do not lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *err = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    if (tcgetattr(fd, saved) != 0) {
        *err = errno;
        close(fd);
        return -1;
    }
    return fd;
}

// Claims the link path for this process: an flock on a lock file beside the
// link, held exactly as long as its holder lives, so a link left by a
// program that died is told from one another kit still serves (locking the
// pty itself would lock out peers such as picocom, which lock what they
// open). The file is ours and private: a lock file planted by someone else
// is refused, and only those who may write the link's directory can make
// one. The descriptor, or -1 with *err set (EBUSY: served elsewhere).
int claim_link(Port& p, int* err) {
    const char* slash = strrchr(p.dev, '/');
    int dir = slash ? static_cast<int>(slash - p.dev + 1) : 0;
    int n = snprintf(p.token, sizeof p.token, "%.*s.%s.lock", dir, p.dev, p.dev + dir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof p.token) {
        *err = ENAMETOOLONG;
        return -1;
    }
    // The holder may remove the file on its way out, so the lock counts only
    // when the name still leads to the inode that was locked.
    for (;;) {
        int fd = open(p.token, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat mine, named;
        if (fd < 0) {
            *err =
                (errno == EACCES || errno == EPERM || errno == ELOOP) && lstat(p.token, &named) == 0
                    ? EPERM
                    : errno;
            return -1;
        }
        if (fstat(fd, &mine) != 0 || mine.st_uid != geteuid() || !S_ISREG(mine.st_mode)) {
            *err = EPERM;
            close(fd);
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *err = errno == EWOULDBLOCK ? EBUSY : errno;
            close(fd);
            return -1;
        }
        if (stat(p.token, &named) == 0 && named.st_ino == mine.st_ino &&
            named.st_dev == mine.st_dev)
            return fd;
        close(fd);
    }
}

int claim_refused(Port& p) {
    snprintf(p.err, sizeof p.err,
             "%s: the claim %s is not a file of this user (remove it, or choose another pty: "
             "name)",
             p.dev, p.token);
    return kComInUse;
}

// Makes path a symbolic link to pts: an old link is replaced (the claim has
// shown that nobody serves it), anything that is not a link is left alone.
// 0 or a negative result.
int make_link(Port& p) {
    struct stat st;
    if (lstat(p.dev, &st) == 0) {
        if (!S_ISLNK(st.st_mode)) return dev_fail(p, p.dev, EEXIST);
        if (unlink(p.dev) != 0 && errno != ENOENT) return dev_fail(p, p.dev, errno);
    }
    if (symlink(p.pts, p.dev) != 0) return dev_fail(p, p.dev, errno);
    return kComOk;
}

int open_pty_claimed(Port& p) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return dev_fail(p, "pseudo-terminal", errno);
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, p.pts, sizeof p.pts) != 0) {
        int e = errno;
        close(m);
        return dev_fail(p, "pseudo-terminal", e);
    }
    int s = open(p.pts, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) {
        int e = errno;
        close(m);
        return dev_fail(p, p.pts, e);
    }
    int rc = make_link(p);
    if (rc == kComOk && tcgetattr(m, &p.saved) != 0) rc = dev_fail(p, p.pts, errno);
    if (rc != kComOk) {
        close(s);
        close(m);
        return rc;
    }
    int fl = fcntl(m, F_GETFL);
    fcntl(m, F_SETFL, fl | O_NONBLOCK);
    p.fd = m;
    p.slave_fd = s;
    p.have_saved = true;
    return kComOk;
}

int open_pty(Port& p) {
    int err = 0;
    int token = claim_link(p, &err);
    if (token < 0 && err == EPERM) return claim_refused(p);
    if (token < 0) return dev_fail(p, p.dev, err);
    int rc = open_pty_claimed(p);
    if (rc != kComOk) {
        unlink(p.token);
        close(token);
        return rc;
    }
    p.token_fd = token;
    return kComOk;
}

// True for either end of a pseudo-terminal (a slave a test or a peer holds
// can be wired like any device).
bool is_pts(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned maj = major(st.st_rdev);
    bool slave =
        maj >= UNIX98_PTY_SLAVE_MAJOR && maj < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
    bool master = maj == TTYAUX_MAJOR && minor(st.st_rdev) == 2;
    return slave || master;
}

long speed_bps(speed_t code) {
    for (const SpeedName& s : kSpeeds)
        if (s.code == code) return s.bps;
    return 0;
}

char parity_letter(tcflag_t c) {
    if (!(c & PARENB)) return 'N';
    if (c & CMSPAR) return (c & PARODD) ? 'M' : 'S';
    return (c & PARODD) ? 'O' : 'E';
}

void describe(char* out, size_t cap, long bps, const termios& t) {
    snprintf(out, cap, "%ld %d%c%d", bps, dev_size_bits(t.c_cflag), parity_letter(t.c_cflag),
             (t.c_cflag & CSTOPB) ? 2 : 1);
}

// A network value: the whole value but its options names the port.
int net_value(Port& p, const char* spec, const NetAddr& a) {
    p.is_pty = false;
    p.net.addr = a;
    p.speed_force = a.baud;
    size_t len = strcspn(spec, "?");
    if (len >= sizeof p.dev) {
        p.dev[0] = '\0';
        return name_too_long(p, spec, len);
    }
    snprintf(p.dev, sizeof p.dev, "%.*s", static_cast<int>(len), spec);
    return kComOk;
}

}  // namespace

int dev_parse(Port& p, const char* spec) {
    p.mem = strncmp(spec, kMemPrefix, sizeof kMemPrefix - 1) == 0;
    if (p.mem) {
        p.net.kind = kNetNone;
        p.is_pty = false;
        p.speed_force = 0;
        size_t len = strlen(spec);
        if (len >= sizeof p.dev) {
            p.dev[0] = '\0';
            return name_too_long(p, spec, len);
        }
        snprintf(p.dev, sizeof p.dev, "%s", spec);
        return kComOk;
    }
    NetAddr a;
    if (int rc = net_parse(spec, &a, p.err, sizeof p.err, wiring_name(p)); rc != kComOk) {
        p.dev[0] = '\0';
        p.net.kind = kNetNone;
        return rc;
    }
    p.net.kind = a.kind;
    if (a.kind != kNetNone) return net_value(p, spec, a);
    p.is_pty = strncmp(spec, kPtyPrefix, sizeof kPtyPrefix - 1) == 0;
    const char* path = p.is_pty ? spec + sizeof kPtyPrefix - 1 : spec;
    p.speed_force = 0;
    const char* at = strrchr(path, '@');
    if (at && (at[1] == '\0' || strspn(at + 1, "0123456789") != strlen(at + 1))) at = nullptr;
    size_t len = at ? static_cast<size_t>(at - path) : strlen(path);
    if (len >= sizeof p.dev) {
        p.dev[0] = '\0';
        return name_too_long(p, path, len);
    }
    snprintf(p.dev, sizeof p.dev, "%.*s", static_cast<int>(len), path);
    if (!at) return kComOk;
    long bps = strlen(at + 1) <= 7 ? strtol(at + 1, nullptr, 10) : 0;
    if (dev_speed_any(bps) == B0) {
        snprintf(p.err, sizeof p.err,
                 "%s: %s is not a line speed (%ld to %ld; set %s=%s@115200, for example)", p.dev,
                 at + 1, kComMinBps, kComMaxBps, wiring_name(p), p.dev);
        return kComBadArg;
    }
    p.speed_force = bps;
    return kComOk;
}

int dev_open(Port& p) {
    p.fd = -1;
    p.slave_fd = -1;
    p.token_fd = -1;
    p.no_reopen = false;
    p.on_pts = false;
    p.pts[0] = '\0';
    p.have_saved = false;
    if (p.dev[0] == '\0') return dev_fail(p, "(no device)", ENOENT);
    if (p.mem) return kComOk;
    if (p.net.kind != kNetNone) return net_open(p);
    if (p.is_pty) return open_pty(p);
    // The lock file first: a holder that set TIOCEXCL would make the open
    // fail without saying who holds the port.
    int rc = uucp_lock(p);
    if (rc != kComOk) return rc;
    int err = 0;
    int fd = open_tty(p.dev, &p.saved, &err);
    if (fd < 0) {
        uucp_unlock(p);
        return dev_fail(p, p.dev, err);
    }
    struct stat st;
    p.on_pts = is_pts(fd);
    p.no_reopen = lstat(p.dev, &st) == 0 && S_ISCHR(st.st_mode) && p.on_pts;
    p.fd = fd;
    p.have_saved = true;
    return kComOk;
}

int dev_reopen(Port& p, int* fd) {
    if (p.net.kind != kNetNone) return net_reconnect(p, fd);
    termios saved;
    int err = 0;
    *fd = open_tty(p.dev, &saved, &err);
    if (*fd < 0) return -err;
    return kComOk;
}

namespace {

constexpr int kPtySettleMs = 3000;
constexpr int kPtySettleStallMs = 1000;

// Bytes of ours that the peer of a pty: link has not read yet sit in the
// pty's other end, which closing our end would empty (the driver's output
// count says nothing of them). They get the time a reading peer needs: the
// wait ends when they are read, after kPtySettleStallMs without one being
// read, or after kPtySettleMs in all.
void settle_pty(Port& p) {
    constexpr int kStepMs = 10;
    int left = -1;
    for (int waited = 0, stalled = 0; waited < kPtySettleMs && stalled < kPtySettleStallMs;
         waited += kStepMs) {
        // The count leaves out bytes still on their way into the queue; a
        // poll of that end first lets the driver finish moving them.
        pollfd in = {p.slave_fd, POLLIN, 0};
        poll(&in, 1, 0);
        int unread = 0;
        if (ioctl(p.slave_fd, FIONREAD, &unread) != 0 || unread == 0) return;
        stalled = left < 0 || unread < left ? 0 : stalled + kStepMs;
        left = unread;
        poll(nullptr, 0, kStepMs);
    }
}

}  // namespace

void dev_close(Port& p) {
    if (p.mem) return;
    if (p.net.kind != kNetNone) {
        net_close(p);
        return;
    }
    if (p.is_pty && p.slave_fd >= 0) settle_pty(p);
    if (p.fd >= 0) {
        // What the driver still holds is dropped, as the rings are; with
        // nothing held, closing lets the last bytes leave the UART's FIFO.
        int queued = 0;
        if (ioctl(p.fd, TIOCOUTQ, &queued) != 0) queued = 0;
        tcflush(p.fd, queued > 0 ? TCIOFLUSH : TCIFLUSH);
        if (p.have_saved) tcsetattr(p.fd, TCSANOW, &p.saved);
        // The exclusive flag outlives us while anyone else holds the tty.
        if (!p.is_pty) ioctl(p.fd, TIOCNXCL);
        close(p.fd);
    }
    if (p.slave_fd >= 0) close(p.slave_fd);
    if (p.is_pty && p.pts[0]) {
        char target[kDevLen];
        ssize_t n = readlink(p.dev, target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            if (strcmp(target, p.pts) == 0) unlink(p.dev);
        }
    }
    if (p.token_fd >= 0) {
        unlink(p.token);
        close(p.token_fd);
    }
    if (!p.is_pty) uucp_unlock(p);
    p.token_fd = -1;
    p.fd = -1;
    p.slave_fd = -1;
    p.have_saved = false;
}

void dev_raw(termios& t) {
    cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB | PARODD | CMSPAR | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
}

long dev_bps(speed_t code) {
    return speed_bps(code);
}

int dev_size_bits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

speed_t dev_speed(long bps) {
    for (const SpeedName& s : kSpeeds)
        if (s.bps == bps) return s.code;
    return B0;
}

speed_t dev_speed_any(long bps) {
    speed_t code = dev_speed(bps);
    if (code == B0 && bps >= kComMinBps && bps <= kComMaxBps) return kSpeedOther;
    return code;
}

namespace {

constexpr tcflag_t kFraming = CSIZE | PARENB | PARODD | CMSPAR;

// What the device is asked for: a pseudo-terminal has no framing (its
// driver keeps 8 bits without parity and refuses anything else).
termios device_form(const Port& p, int fd, const termios& t) {
    termios ask = t;
    if (p.is_pty || is_pts(fd)) ask.c_cflag = (ask.c_cflag & ~kFraming) | CS8;
    return ask;
}

// tcsetattr, then a speed without a B constant through termios2: tcsetattr
// keeps the speed the device already holds while BOTHER stands in c_cflag,
// which is not the forced one on a device just opened.
int set_attr(const Port& p, int fd, const termios& ask) {
    if (tcsetattr(fd, TCSANOW, &ask) != 0) return -1;
    if (cfgetospeed(&ask) == kSpeedOther) return dev_set_bps(fd, p.speed_force);
    return 0;
}

// The speed fd runs at, for comparing and describing.
long held_bps(int fd, const termios& got) {
    return cfgetospeed(&got) == kSpeedOther ? dev_get_bps(fd) : speed_bps(cfgetospeed(&got));
}

}  // namespace

int dev_put(Port& p, int fd, const termios& t) {
    if (p.mem) return 0;
    if (p.net.kind != kNetNone) {
        net_put(p, t, false);
        return 0;
    }
    termios ask = device_form(p, fd, t);
    return set_attr(p, fd, ask);
}

int dev_apply(Port& p, int fd, const termios& t) {
    if (p.mem) return kComOk;
    if (p.net.kind != kNetNone) {
        net_put(p, t, true);
        return kComOk;
    }
    termios ask = device_form(p, fd, t);
    if (set_attr(p, fd, ask) != 0) return dev_fail(p, p.dev, errno);
    termios got;
    if (tcgetattr(fd, &got) != 0) return dev_fail(p, p.dev, errno);
    // tcsetattr succeeds when the driver takes any part of the request, so
    // the line settings are compared one by one.
    const tcflag_t line = CSTOPB | kFraming;
    long want_bps = cfgetospeed(&ask) == kSpeedOther ? p.speed_force : speed_bps(cfgetospeed(&ask));
    long got_bps = held_bps(fd, got);
    if ((got.c_cflag & line) == (ask.c_cflag & line) && got_bps == want_bps) return kComOk;
    char asked[48], took[48];
    describe(asked, sizeof asked, want_bps, ask);
    describe(took, sizeof took, got_bps, got);
    snprintf(p.err, sizeof p.err,
             "%s: the driver did not take the line settings (asked %s, got %s)", p.dev, asked,
             took);
    return kComSysErr;
}

void dev_lines(int fd, int bits) {
    int set = bits & (TIOCM_DTR | TIOCM_RTS);
    int clear = ~bits & (TIOCM_DTR | TIOCM_RTS);
    // A pseudo-terminal has no modem lines; these fail there, quietly.
    if (set) ioctl(fd, TIOCMBIS, &set);
    if (clear) ioctl(fd, TIOCMBIC, &clear);
}

void dev_mline(int fd, int bit, bool on) {
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit);
}

int dev_fail(Port& p, const char* what, int err) {
    const ErrKind* kind = nullptr;
    for (const ErrKind& k : kErrKinds)
        if (!kind && k.err == err) kind = &k;
    const char* reason = kind && kind->reason ? kind->reason : strerror(err);
    char hint[160] = "";
    if (kind && kind->hint) {
        const char* at = strchr(kind->hint, '@');
        int lead = at ? static_cast<int>(at - kind->hint) : static_cast<int>(strlen(kind->hint));
        snprintf(hint, sizeof hint, " (%.*s%s%s)", lead, kind->hint, at ? wiring_name(p) : "",
                 at ? at + 1 : "");
    }
    snprintf(p.err, sizeof p.err, "%s: %s%s", what, reason, hint);
    return kind ? kind->code : kComSysErr;
}
