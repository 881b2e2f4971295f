// The test's side of the pseudo-terminal, the child's side of it, and the
// write() counter the binary is linked with (-Wl,--wrap=write).
#include "pty_term.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/pc.h"

namespace {

// A wait that holds on a loaded machine; nothing here takes more than a blink.
constexpr int kBoundMs = 30000;

// Owned by the child: where marks go and which terminal's writes count.
int g_report = -1;
dev_t g_tty_dev = 0;
std::atomic<bool> g_counting{false};
std::atomic<uint32_t> g_writes{0};
std::atomic<uint64_t> g_bytes{0};

struct Mark {
    int32_t tag;
    uint32_t writes;
    uint64_t bytes;
    int64_t value;
};

int64_t now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A fresh login's modes, with a few that raw mode changes set apart from
// the defaults, so that "restored as found" cannot pass by accident.
termios login_modes(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_iflag |= ICRNL | IXON | IXANY | IUTF8;
    t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VERASE] = 0x08;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

// noexcept: an exception out of fn ends the child in std::terminate, as one
// out of main would, and never unwinds into the test framework's copy.
[[noreturn]] void run_child(int slave, int report, const TermEnv& env, void (*fn)()) noexcept {
    setsid();
    if (ioctl(slave, TIOCSCTTY, 0) < 0) _exit(98);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    if (slave > 2) close(slave);
    setenv("TERM", env.term, 1);
    setenv("LC_ALL", env.locale, 1);
    struct stat st {};
    fstat(STDIN_FILENO, &st);
    g_tty_dev = st.st_rdev;
    g_report = report;
    g_counting = true;
    fn();
    _exit(0);
}

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* buf, size_t n);

// Every write() of the binary comes here; those on the child's terminal
// are counted, whether through the pty's own name or through /dev/tty
// (which fstat reports as itself, not as the terminal behind it).
// Async-signal-safe, as the crash path writes too.
extern "C" ssize_t __wrap_write(int fd, const void* buf, size_t n) {
    ssize_t r = __real_write(fd, buf, n);
    if (!g_counting) return r;
    int saved = errno;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
        (st.st_rdev == g_tty_dev || st.st_rdev == makedev(5, 0))) {
        ++g_writes;
        if (r > 0) g_bytes += static_cast<uint64_t>(r);
    }
    errno = saved;
    return r;
}

WriteCount writes_on_tty() {
    return {g_writes.load(), g_bytes.load()};
}

void child_mark(int tag, int64_t value) {
    Mark m{tag, g_writes.load(), g_bytes.load(), value};
    if (write(g_report, &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(97);
}

uint16_t child_wait_key() {
    int64_t end = now_ms() + kBoundMs;
    uint16_t w;
    while (!kbd_pop(&w)) {
        if (now_ms() > end) _exit(99);
        pc_wait(1000);
    }
    return w;
}

bool headless_video(void (*fn)(), Video* out) {
    int p[2];
    if (pipe(p) < 0) return false;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        pc_start(host_headless_create());
        fn();
        const char* b = reinterpret_cast<const char*>(&pc_vid());
        for (size_t off = 0; off < sizeof(Video);) {
            ssize_t n = write(p[1], b + off, sizeof(Video) - off);
            if (n <= 0) _exit(1);
            off += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(p[1]);
    size_t got = 0;
    char* b = reinterpret_cast<char*>(out);
    while (pid > 0 && got < sizeof(Video)) {
        ssize_t n = read(p[0], b + got, sizeof(Video) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(p[0]);
    int st = 0;
    if (pid > 0) waitpid(pid, &st, 0);
    return got == sizeof(Video) && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// ---------------------------------------------------------------- the test's side

PtyRun::~PtyRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (report_ >= 0) close(report_);
}

bool PtyRun::start(const TermEnv& env, void (*fn)()) {
    int slave = -1;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(env.rows);
    ws.ws_col = static_cast<unsigned short>(env.cols);
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) < 0) {
        why_ = std::string("openpty: ") + strerror(errno);
        return false;
    }
    initial_ = login_modes(slave);
    tcsetattr(slave, TCSANOW, &initial_);
    tcgetattr(slave, &initial_);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    int p[2];
    if (pipe2(p, O_CLOEXEC) < 0) {
        why_ = std::string("pipe: ") + strerror(errno);
        close(slave);
        return false;
    }
    std::fflush(nullptr);  // nothing of the test's own output is written twice
    pid_ = fork();
    if (pid_ == 0) {
        close(master_);
        close(p[0]);
        run_child(slave, p[1], env, fn);
    }
    close(slave);
    close(p[1]);
    report_ = p[0];
    if (pid_ < 0) {
        why_ = std::string("fork: ") + strerror(errno);
        return false;
    }
    return true;
}

// Reads what is there (waiting up to timeout_ms for something); false when
// nothing more can come.
bool PtyRun::pump(int timeout_ms) {
    pollfd p[2] = {{eof_ ? -1 : master_, POLLIN, 0}, {report_, POLLIN, 0}};
    if (eof_ && report_ < 0) return false;
    int r = poll(p, 2, timeout_ms);
    if (r < 0 && errno != EINTR) return false;
    char buf[8192];
    if (p[0].revents) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            all_.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            eof_ = true;  // EIO: the child has closed the terminal
        }
    }
    if (p[1].revents) {
        ssize_t n = read(report_, buf, sizeof buf);
        if (n > 0) {
            reports_.append(buf, static_cast<size_t>(n));
        } else if (n == 0) {
            close(report_);
            report_ = -1;
        }
    }
    return true;
}

bool PtyRun::until(int tag, Step* out) {
    int64_t end = now_ms() + kBoundMs;
    Mark m{};
    bool marked = false;
    while (!marked || all_.size() < m.bytes) {
        while (!marked && reports_.size() >= sizeof m) {
            memcpy(&m, reports_.data(), sizeof m);
            reports_.erase(0, sizeof m);
            marked = m.tag == tag;
        }
        if (marked && all_.size() >= m.bytes) break;
        if (now_ms() > end || !pump(1000)) {
            why_ = "no mark " + std::to_string(tag) + " with all its bytes (" +
                   std::to_string(all_.size()) + " read)";
            return false;
        }
    }
    out->bytes = all_.substr(taken_, m.bytes - taken_);
    out->writes = m.writes - writes_;
    out->value = m.value;
    taken_ = m.bytes;
    writes_ = m.writes;
    return true;
}

void PtyRun::type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        why_ = "typing failed";
}

termios PtyRun::modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

void PtyRun::signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
}

void PtyRun::resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyRun::reap(int* status) {
    int st = 0;
    while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (status) *status = st;
}

bool PtyRun::finish(std::string* rest, int* status) {
    int64_t end = now_ms() + kBoundMs;
    while (!eof_) {
        if (now_ms() > end || !pump(1000)) {
            why_ = "the child did not close the terminal";
            kill(pid_, SIGKILL);
            break;
        }
    }
    reap(status);
    if (rest) *rest = all_.substr(taken_);
    taken_ = all_.size();
    return eof_;
}
