// The terminal host: taking the tty over and giving it back, reading its
// keys, and the signals that tell about its size.
#include "platform/pc/host_terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr size_t kRestoreMax = 512;

// The one terminal of the process (owned by the terminal host while active).
struct TermState {
    bool active = false;     // taken over, not yet given back
    bool suspended = false;  // handed to a child program
    bool alt = false;
    bool own_fd = false;      // opened /dev/tty: both descriptors closed at the end
    bool tty_polled = false;  // the tty is polled for keys
    bool hung_up = false;
    int fd = -1;       // the tty for keys and modes; out.fd draws
    int pipe_rd = -1;  // the signal pipe, polled beside the tty
    termios orig{};
    termios raw{};
    char restore[kRestoreMax];  // sgr0, cnorm, rmkx, rmcup: the way out, built beforehand
    size_t nrestore = 0;
    char restore_se[64];  // Se, when a block cursor was asked for
    size_t nrestore_se = 0;
    struct sigaction old_winch {};
    struct sigaction old_cont {};
    KeyParser keys;
    KeyOut words;  // decoded, waiting for room in the keyboard buffer
    TermScreen scr;
    TtyOut out;
};

TermState g_t;
char g_error[320];

volatile sig_atomic_t g_winch = 0;  // the terminal changed size
volatile sig_atomic_t g_cont = 0;   // continued after a stop: modes may be gone
volatile int g_wake_wr = -1;        // write end of the signal pipe
volatile sig_atomic_t g_piped = 0;  // set after each write into it

void on_signal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH) {
        g_winch = 1;
    } else {
        g_cont = 1;
    }
    int fd = g_wake_wr;
    if (fd >= 0 && write(fd, "s", 1) < 0) {
        // a full pipe already wakes the poll
    }
    g_piped = 1;
    errno = saved;
}

void set_error(const char* what, int err) {
    snprintf(g_error, sizeof g_error, "%s: %s", what, strerror(err));
}

// ---------------------------------------------------------------- tty

// /dev/tty reaches the terminal even when standard output is redirected.
// It is opened twice so that reads never block and writes always do.
bool open_tty() {
    int in = open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    int err = errno;
    int out = in >= 0 ? open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (out >= 0) {
        g_t.fd = in;
        g_t.out.fd = out;
        g_t.own_fd = true;
        return true;
    }
    if (in >= 0) {
        err = errno;
        close(in);
    }
    if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
        g_t.fd = STDIN_FILENO;
        g_t.out.fd = STDOUT_FILENO;
        g_t.own_fd = false;
        return true;
    }
    snprintf(g_error, sizeof g_error,
             "no terminal to draw on (/dev/tty: %s): run it in a terminal window, over ssh -t or "
             "in tmux",
             strerror(err));
    return false;
}

void close_tty() {
    if (g_t.own_fd) {
        close(g_t.fd);
        close(g_t.out.fd);
    }
    g_t.fd = -1;
    g_t.out.fd = -1;
    g_t.own_fd = false;
}

// No line editing, echo, signal keys (Ctrl-C is a key of its own) or flow
// control (Ctrl-S and Ctrl-Q reach the program); CR stays CR. A break is
// delivered marked (FF 00 00) so that it can be told from Ctrl-@.
void make_raw(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | INPCK | IGNPAR);
    t.c_iflag |= PARMRK;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

void set_modes(const termios& t) {
    while (tcsetattr(g_t.fd, TCSANOW, &t) < 0 && errno == EINTR) {
    }
}

void query_size() {
    winsize ws{};
    if (ioctl(g_t.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        tscr_resize(g_t.scr, ws.ws_row, ws.ws_col);
    } else if (g_t.scr.rows == 0) {
        tscr_resize(g_t.scr, kRows, kCols);  // a tty that cannot tell: take it as a PC screen
    }
}

// ---------------------------------------------------------------- modes

void put_enter_modes() {
    if (g_t.alt) tty_cap(g_t.out, g_t.scr.cap.smcup);
    tty_cap(g_t.out, g_t.scr.cap.smkx);
}

// Built once, so that the crash path only writes bytes.
void build_restore() {
    TtyOut& o = g_t.out;
    o.len = 0;
    tty_cap(o, g_t.scr.cap.sgr0);
    tty_cap(o, g_t.scr.cap.cnorm);
    tty_cap(o, g_t.scr.cap.rmkx);
    if (g_t.alt) tty_cap(o, g_t.scr.cap.rmcup);
    g_t.nrestore = o.len < kRestoreMax ? o.len : 0;
    memcpy(g_t.restore, o.buf, g_t.nrestore);
    o.len = 0;
    tty_cap(o, g_t.scr.cap.se);
    g_t.nrestore_se = o.len < sizeof g_t.restore_se ? o.len : 0;
    memcpy(g_t.restore_se, o.buf, g_t.nrestore_se);
    o.len = 0;
}

void write_all(const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = write(g_t.out.fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

// Async-signal-safe: writes prebuilt bytes and sets the saved modes.
void put_exit_modes() {
    write_all(g_t.restore, g_t.nrestore);
    if (g_t.scr.block_used) write_all(g_t.restore_se, g_t.nrestore_se);
    tcsetattr(g_t.fd, TCSANOW, &g_t.orig);
}

// ---------------------------------------------------------------- polling

// The tty and the signal pipe are polled side by side, each directly, so
// that a key wakes the sleep without passing through a set of its own.
void poll_tty(bool on) {
    if (!g_t.hung_up) g_t.tty_polled = on;
}

bool make_signal_pipe() {
    int p[2];
    if (pipe2(p, O_NONBLOCK | O_CLOEXEC) < 0) {
        set_error("the terminal's signal pipe", errno);
        return false;
    }
    g_t.pipe_rd = p[0];
    g_wake_wr = p[1];
    poll_tty(true);
    return true;
}

void drop_signal_pipe() {
    int wr = g_wake_wr;
    g_wake_wr = -1;
    if (wr >= 0) close(wr);
    if (g_t.pipe_rd >= 0) close(g_t.pipe_rd);
    g_t.pipe_rd = -1;
    g_t.tty_polled = false;
}

void catch_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &g_t.old_winch);
    sigaction(SIGCONT, &sa, &g_t.old_cont);
}

void release_signals() {
    sigaction(SIGWINCH, &g_t.old_winch, nullptr);
    sigaction(SIGCONT, &g_t.old_cont, nullptr);
}

// ---------------------------------------------------------------- frames and keys

void present_now(const Video& v) {
    if (!g_t.active || g_t.suspended || g_t.out.failed) return;
    tscr_frame(g_t.scr, g_t.out, v);
    tty_flush(g_t.out);
    if (g_t.out.lost) {  // the terminal missed part of a frame: draw it all again next time
        g_t.out.lost = false;
        tscr_invalidate(g_t.scr);
    }
}

// A new size redraws everything; after a stop from outside the shell may
// have reset the tty, so the modes go on again as well.
void take_signals() {
    // Every key and frame comes through here: the pipe is read only once a
    // signal wrote to it. The flag is set after the write, so a byte still
    // unread when the flag is cleared is read at the next wake-up it causes.
    if (g_piped) {
        g_piped = 0;
        char buf[64];
        while (g_t.pipe_rd >= 0 && read(g_t.pipe_rd, buf, sizeof buf) > 0) {
        }
    }
    if (g_t.suspended) return;  // the child's tty now; resume() redraws anyway
    if (g_cont) {
        g_cont = 0;
        set_modes(g_t.raw);
        put_enter_modes();
        tscr_invalidate(g_t.scr);
        g_winch = 1;
    }
    if (g_winch) {
        g_winch = 0;
        query_size();
        present_now(pc_vid());
    }
}

bool push_key(uint32_t k) {
    if (k & kKeyCpFlag) return kbd_push_cp(k & ~kKeyCpFlag);
    return kbd_push(static_cast<uint16_t>(k));
}

// What the keyboard buffer has no room for waits here, and the rest of a
// paste in the tty, which is not polled meanwhile (it would wake every wait
// at once); kbd_pop asks for more as the buffer empties.
void push_words() {
    size_t n = 0;
    while (n < g_t.words.size() && push_key(g_t.words[n])) ++n;
    g_t.words.erase(g_t.words.begin(), g_t.words.begin() + static_cast<std::ptrdiff_t>(n));
    // A Ctrl-Break does not wait here behind keys: the buffer always takes
    // it, so that it ends whatever runs, also what takes no keys.
    auto brk = std::remove(g_t.words.begin(), g_t.words.end(), kKeyBreak);
    if (brk != g_t.words.end()) {
        g_t.words.erase(brk, g_t.words.end());
        kbd_push(kKeyBreak);
    }
    if (!g_t.suspended) poll_tty(g_t.words.empty());
}

// The terminal went away (its window closed, the line hung up): one
// Ctrl-Break ends the program in good order, and the tty is no longer polled.
void hang_up() {
    poll_tty(false);
    g_t.hung_up = true;
    g_t.out.failed = true;
    kbd_push(kKeyBreak);
}

// Reads no more than the keyboard buffer has room for, so that a paste
// larger than it stays in the tty until the program takes the keys.
void read_tty() {
    uint8_t buf[4096];
    for (int i = 0; i < 16; ++i) {
        size_t room = static_cast<size_t>(kKbdSize - kbd_count());
        if (room <= g_t.words.size()) return;
        room = std::min(sizeof buf, room - g_t.words.size());
        // The descriptor does not block: a read is the test for input, and
        // one that comes back short has taken all there was.
        ssize_t n = read(g_t.fd, buf, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n <= 0) {
            hang_up();
            return;
        }
        g_t.keys.feed(buf, static_cast<size_t>(n), pc_ms(), g_t.words);
        push_words();
        if (static_cast<size_t>(n) < room) return;
    }
}

// ---------------------------------------------------------------- start and stop

// With the user's LC_CTYPE in force for the while; the program keeps its own.
TermLocale locale_here() {
    TermLocale loc;
    const char* now = setlocale(LC_CTYPE, nullptr);
    char saved[128];
    snprintf(saved, sizeof saved, "%s", now ? now : "C");
    setlocale(LC_CTYPE, "");
    const char* cs = nl_langinfo(CODESET);
    bool utf8 = strcmp(cs, "UTF-8") == 0;
    bool latin1 = strcmp(cs, "ISO-8859-1") == 0 || strcmp(cs, "ISO-8859-15") == 0;
    loc.input = utf8 ? KeyCharset::Utf8 : latin1 ? KeyCharset::Latin1 : KeyCharset::Ascii;
    for (int b = 0; b < 256; ++b)
        loc.narrow[b] = utf8 && wcwidth(static_cast<wchar_t>(kCp437Unicode[b])) == 1;
    setlocale(LC_CTYPE, saved);
    return loc;
}

// The locale is read by a child process, while this one sets the terminal
// up: the C library keeps a locale's tables mapped for good once it has
// loaded them (LC_CTYPE and the gconv cache, some 150 kB of the resident set
// for a UTF-8 locale), and the program runs in the C locale. Read here when
// no child can be had.
class LocaleReader {
   public:
    LocaleReader() {
        int p[2];
        if (pipe2(p, O_CLOEXEC) < 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            TermLocale loc = locale_here();
            _exit(write(p[1], &loc, sizeof loc) == static_cast<ssize_t>(sizeof loc) ? 0 : 1);
        }
        close(p[1]);
        if (pid_ > 0)
            fd_ = p[0];
        else
            close(p[0]);
    }
    LocaleReader(const LocaleReader&) = delete;
    LocaleReader& operator=(const LocaleReader&) = delete;
    ~LocaleReader() { end(); }

    TermLocale take() {
        TermLocale loc;
        ssize_t n = -1;
        // One write of less than PIPE_BUF: all of it or nothing.
        while (fd_ >= 0 && (n = read(fd_, &loc, sizeof loc)) < 0 && errno == EINTR) {
        }
        end();
        return n == static_cast<ssize_t>(sizeof loc) ? loc : locale_here();
    }

   private:
    void end() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (pid_ > 0)
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
};

bool start(const HostTerminalOptions& opt) {
    LocaleReader locale;
    if (!open_tty()) return false;
    if (tcgetattr(g_t.fd, &g_t.orig) < 0) {
        set_error("the terminal's modes could not be read", errno);
        close_tty();
        return false;
    }
    if (term_setup(g_t.out.fd, g_error, sizeof g_error) < 0) {
        close_tty();
        return false;
    }
    term_caps_load(g_t.scr.cap);
    if (!g_t.scr.cap.cup) {
        snprintf(g_error, sizeof g_error,
                 "this terminal (TERM=%s) cannot place the cursor: set TERM to the terminal's type",
                 getenv("TERM"));
        close_tty();
        return false;
    }
    if (!make_signal_pipe()) {
        close_tty();
        return false;
    }
    TermLocale loc = locale.take();
    tscr_init(g_t.scr, loc);
    g_t.keys = KeyParser();
    g_t.keys.set_charset(loc.input);
    g_t.keys.set_code_points(opt.code_points);
    g_t.keys.set_mark_breaks(true);
    host_keys_learn(g_t.keys);
    g_t.alt = opt.alt_screen;
    g_t.out.failed = false;
    g_t.out.len = 0;
    build_restore();
    g_t.raw = g_t.orig;
    make_raw(g_t.raw);
    catch_signals();
    set_modes(g_t.raw);
    g_t.active = true;
    query_size();
    put_enter_modes();
    tty_flush(g_t.out);
    return true;
}

// A screen the operator could not see all of: say so once it is gone.
void note_small() {
    const TermScreen& s = g_t.scr;
    if (s.rows <= 0 || s.cols <= 0 || (s.rows >= kRows && s.cols >= kCols)) return;
    char line[200];
    snprintf(line, sizeof line,
             "talvorn: the terminal was %dx%d; talvorn needs at least %dx%d (enlarge the "
             "window or choose a smaller font, then start it again)",
             s.cols, s.rows, kCols, kRows);
    pc_exit_note(line);
}

void stop_now() {
    if (!g_t.active) return;
    note_small();
    g_t.active = false;
    if (!g_t.suspended) put_exit_modes();
    g_t.suspended = false;
    release_signals();
    drop_signal_pipe();
    close_tty();
    g_t.hung_up = false;
}

// ---------------------------------------------------------------- the host

class TerminalHost final : public Host {
   public:
    ~TerminalHost() override { stop_now(); }

    int input_fd() const override { return g_t.active && g_t.tty_polled ? g_t.fd : -1; }

    int event_fd() const override { return g_t.active ? g_t.pipe_rd : -1; }

    void read_input() override {
        if (!g_t.active) return;
        take_signals();
        push_words();
        if (!g_t.suspended && !g_t.hung_up && g_t.words.empty()) read_tty();
        push_words();
    }

    bool input_held() const override { return g_t.active && !g_t.words.empty(); }

    int64_t input_deadline_ms() const override { return g_t.active ? g_t.keys.deadline() : -1; }

    void input_timeout() override {
        if (!g_t.active) return;
        g_t.keys.timeout(pc_ms(), g_t.words);
        push_words();
    }

    void present(const Video& v) override {
        if (!g_t.active) return;
        take_signals();
        present_now(v);
    }

    void bell() override {
        if (!g_t.active || g_t.suspended) return;
        tty_cap(g_t.out, g_t.scr.cap.bel ? g_t.scr.cap.bel : "\a");
        tty_flush(g_t.out);
    }

    // The child gets the tty as the shell had it: modes, colours, cursor,
    // the normal screen; its keys are not read meanwhile.
    void suspend() override {
        if (!g_t.active || g_t.suspended) return;
        if (!g_t.alt) present_now(pc_vid());
        poll_tty(false);
        put_exit_modes();
        g_t.suspended = true;
    }

    void resume() override {
        if (!g_t.active || !g_t.suspended) return;
        g_t.suspended = false;
        g_winch = 0;
        g_cont = 0;
        set_modes(g_t.raw);
        g_t.keys.reset();
        put_enter_modes();
        tscr_invalidate(g_t.scr);
        g_t.scr.block_used = false;
        query_size();
        poll_tty(g_t.words.empty());
        present_now(pc_vid());
    }

    void stop() override { stop_now(); }

    void emergency_stop() override {
        if (!g_t.active) return;
        g_t.active = false;
        if (!g_t.suspended) put_exit_modes();
    }

    bool is_terminal() const override { return true; }
    bool loses_screen() const override { return g_t.alt; }
};

}  // namespace

Host* host_terminal_create(const HostTerminalOptions& opt) {
    if (g_t.active) {
        snprintf(g_error, sizeof g_error, "the terminal is already in use by this program");
        return nullptr;
    }
    g_error[0] = '\0';
    if (!start(opt)) return nullptr;
    return new TerminalHost;
}

const char* host_terminal_error() {
    return g_error;
}
