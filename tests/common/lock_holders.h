// Other programs that hold a port, for the lock tests: a live process that
// /proc names, a PID that no process has, a UUCP lock file's text, and the
// lock directory of one test.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "env_wired.h"
#include "file_bytes.h"

// A process that lives until it is ended: execs sleep, so /proc names it.
// first runs in the child before the exec (a flock taken there is kept).
struct Sleeper {
    pid_t pid = -1;
    explicit Sleeper(const std::function<void()>& first = {}) {
        pid = fork();
        if (pid == 0) {
            if (first) first();
            execlp("sleep", "sleep", "300", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Until the exec has happened and /proc names the new program.
    void wait_exec() const {
        std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        for (int i = 0; i < 500 && slurp(comm) != "sleep\n"; ++i) poll(nullptr, 0, 10);
    }
    void end() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~Sleeper() { end(); }
};

// A PID that no process has now: a child that has ended and been reaped.
inline pid_t dead_pid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A lock file's text as minicom and ser2net write it.
inline std::string ascii_pid(pid_t pid) {
    char text[16];
    snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

// TALVORN_LOCKDIR for one test.
struct LockDirWired : EnvWired {
    explicit LockDirWired(const char* dir) : EnvWired("TALVORN_LOCKDIR", dir) {}
};
