// Signals: SIGINT, SIGTERM and SIGHUP become the Ctrl-Break key word through
// a self-pipe; a crash, or any signal that ends the process with a core
// dump, gives the host terminal back before the process dies.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Faults, and the signals a trap instruction, a bad system call, the CPU
// limit or kill -QUIT deliver: left to their default, the tty would stay raw.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL,
                                 SIGTRAP, SIGSYS, SIGQUIT, SIGXCPU};
// A write to a closed pipe, or past the file size limit, then fails with
// EPIPE or EFBIG like any other write, and the caller tells the operator
// (a log past the limit is a full disk) instead of the process ending.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int kMaxSignal = 65;
constexpr size_t kAltStackSize = 64 * 1024;

// Owned by the signal hooks: the pipe, the flag that spares pc_service a
// read() when nothing came, whether a break came since pc_start, and
// whatever handled the crash signals before us.
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_pending = 0;
volatile sig_atomic_t g_broke = 0;
struct sigaction g_prior[kMaxSignal];
alignas(16) char g_alt_stack[kAltStackSize];
void (*g_crash_actions[kCrashActions])();
volatile sig_atomic_t g_crash_count = 0;

void on_break(int) {
    int saved = errno;
    char b = 0;
    (void)!write(g_pipe[1], &b, 1);
    g_pending = 1;
    g_broke = 1;
    errno = saved;
}

// The default or earlier action runs when the handler returns: a fault
// re-executes, and a raised signal is delivered once it is unblocked.
void on_crash(int sig) {
    for (int i = 0; i < g_crash_count; ++i) g_crash_actions[i]();
    Host* h = pc_host();
    if (h) h->emergency_stop();
    sigaction(sig, &g_prior[sig], nullptr);
    raise(sig);
}

void install(int sig, void (*fn)(int), int flags) {
    struct sigaction sa = {};
    sa.sa_handler = fn;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, &g_prior[sig]);
}

bool make_pipe() {
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) return true;
    g_pipe[0] = g_pipe[1] = -1;
    return false;
}

}  // namespace

void pc_on_crash(void (*fn)()) {
    if (fn && g_crash_count < kCrashActions) {
        g_crash_actions[g_crash_count] = fn;
        g_crash_count = g_crash_count + 1;
    }
}

void sig_install() {
    if (g_pipe[0] >= 0 || !make_pipe()) return;
    stack_t ss = {};
    ss.ss_sp = g_alt_stack;
    ss.ss_size = sizeof g_alt_stack;
    sigaltstack(&ss, nullptr);
    for (int sig : kBreakSignals) install(sig, on_break, SA_RESTART);
    for (int sig : kCrashSignals) install(sig, on_crash, SA_ONSTACK);
    for (int sig : kIgnoredSignals) install(sig, SIG_IGN, 0);
}

int sig_fd() {
    return g_pipe[0];
}

bool sig_drain() {
    if (!g_pending) return false;
    g_pending = 0;
    char buf[64];
    bool got = false;
    ssize_t n;
    while ((n = read(g_pipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) got |= n > 0;
    // Even a full buffer takes it: kbd_break sees it behind every key.
    if (got) kbd_push(0);
    return got;
}

bool sig_broke() {
    return g_broke != 0;
}

void sig_reset() {
    g_broke = 0;
}
