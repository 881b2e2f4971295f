// Child programs: the command processor, programs started directly, and the
// printer's spooler.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr int kSpoolPipeSize = 1 << 20;

// The dispositions a child must not inherit from us (ignored SIGPIPE and
// SIGXFSZ survive exec).
constexpr int kResetSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ,
                                 SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE};

// Runs in the child between fork and exec: async-signal-safe calls only.
void child_defaults() {
    for (int sig : kResetSignals) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Execs argv in the child (with envp, else our environment); on failure
// tells the parent errno through report.
[[noreturn]] void child_exec(const char* const argv[], char* const envp[], int report) {
    child_defaults();
    if (envp)
        execvpe(argv[0], const_cast<char* const*>(argv), envp);
    else
        execvp(argv[0], const_cast<char* const*>(argv));
    int e = errno;
    (void)!write(report, &e, sizeof e);
    _exit(127);
}

int decode(int st) {
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return -1;
}

// The exec error the child reported, 0 when the program started.
int read_report(int fd) {
    int e = 0;
    ssize_t n;
    while ((n = read(fd, &e, sizeof e)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// The child gets the terminal's Ctrl-C; we must not take it as Ctrl-Break.
int run_child(const char* const argv[], char* const envp[]) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        dos_fail(argv[0], errno);
        return -1;
    }
    struct sigaction ign = {}, old_int = {}, old_quit = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, &old_int);
    sigaction(SIGQUIT, &ign, &old_quit);
    pid_t pid = fork();
    if (pid == 0) child_exec(argv, envp, report[1]);
    int fork_errno = errno;
    close(report[1]);
    int st = -1;
    if (pid < 0) {
        dos_fail(argv[0], fork_errno);
    } else if (int e = read_report(report[0]); e != 0) {
        exec_reap(pid);
        dos_fail(argv[0], e);
        errno = e;
    } else {
        st = exec_reap(pid);
    }
    close(report[0]);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    return st;
}

bool runnable(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// Our environment with the NAME=VALUE entries of set in place of their
// names' own; the strings stay owned by environ and set.
std::vector<char*> env_with(const std::vector<std::string>& set) {
    std::vector<char*> out;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& s : set) {
            size_t eq = s.find('=');
            replaced = replaced || (std::strncmp(*e, s.c_str(), eq + 1) == 0);
        }
        if (!replaced) out.push_back(*e);
    }
    for (const std::string& s : set) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string pc_which(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        std::string p = (dir.empty() ? "." : dir) + "/" + name;
        if (runnable(p)) return p;
        if (end == std::string::npos) return "";
        start = end + 1;
    }
}

std::string pc_preparer() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string bin(self, static_cast<size_t>(n));
    bin.erase(bin.rfind('/') + 1);
    for (const char* rel : {TALVORN_LIBEXEC_REL "/talvorn/message", "talvorn-message"}) {
        if (runnable(bin + rel)) return bin + rel;
    }
    return "";
}

int pc_run(const char* const argv[], const std::vector<std::string>& env) {
    std::vector<char*> envp = env_with(env);
    return exec_argv(argv, envp.data());
}

std::string pc_comspec() {
    for (const char* name : {"COMSPEC", "SHELL"}) {
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "/bin/sh";
}

int pc_exec(const char* cmdline) {
    std::string sh = pc_comspec();
    const char* with_cmd[] = {sh.c_str(), "-c", cmdline, nullptr};
    const char* interactive[] = {sh.c_str(), nullptr};
    return exec_argv(cmdline && *cmdline ? with_cmd : interactive);
}

int exec_argv(const char* const argv[], char* const envp[]) {
    Host* h = pc_running() ? pc_host() : nullptr;
    if (h) {
        pc_flush();
        h->suspend();
        // The child starts on the normal screen: what DOS standard output
        // wrote since the last clear (the shell's hint) must be seen there.
        if (h->loses_screen()) con_print_tail();
    }
    int e = 0;
    int st = run_child(argv, envp);
    if (st < 0) e = errno;
    if (h) {
        h->resume();
        pc_touch();
    }
    errno = e;
    return st;
}

// The spooler's output would land on our screen: it goes to /dev/null. Our
// end of the pipe never blocks (prn_write waits in poll), and a large pipe
// lets a slow spooler fall far behind before that happens.
pid_t exec_spawn_writer(const char* cmd, int* wfd) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return -1;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(p[0], STDIN_FILENO);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        const char* argv[] = {"/bin/sh", "-c", cmd, nullptr};
        child_defaults();
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int e = errno;
    close(p[0]);
    if (null >= 0) close(null);
    if (pid < 0) {
        close(p[1]);
        errno = e;
        return -1;
    }
    fcntl(p[1], F_SETPIPE_SZ, kSpoolPipeSize);
    fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
    *wfd = p[1];
    return pid;
}

int exec_reap(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decode(st);
}
