// What the comm tests stand on: scratch directories, pseudo-terminal pairs
// the test holds, reading with deadlines, child programs on a link, and a
// relay that damages bytes on their way.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "platform/comm/comm.h"
#include "platform/pc/pc.h"

inline int64_t mono_now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A scratch directory, removed with everything in it.
struct TmpDir {
    std::string path;
    TmpDir() {
        char t[] = "/tmp/comm-test-XXXXXX";
        path = mkdtemp(t);
    }
    ~TmpDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
};

inline void raw_fd(int fd) {
    termios t;
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// A pseudo-terminal pair held by the test: the test uses the master, the
// kit (or a child) opens the slave by its path.
struct PtyPair {
    int master = -1;
    int slave_hold = -1;
    std::string slave;
    PtyPair() {
        int s = -1;
        char name[128];
        if (openpty(&master, &s, name, nullptr, nullptr) != 0) return;
        slave = name;
        raw_fd(s);
        // Held until the kit has the slave open, so the master sees no hang-up.
        slave_hold = s;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    void release_slave() {
        if (slave_hold >= 0) close(slave_hold);
        slave_hold = -1;
    }
    void close_master() {
        if (master >= 0) close(master);
        master = -1;
    }
    ~PtyPair() {
        release_slave();
        close_master();
    }
};

inline void write_fd(int fd, const std::string& s) {
    size_t done = 0;
    int64_t end = mono_now_ms() + 5000;
    while (done < s.size() && mono_now_ms() < end) {
        ssize_t n = write(fd, s.data() + done, s.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 50);
    }
}

// Up to n bytes from fd, waiting at most ms in all.
inline std::string read_fd(int fd, size_t n, int ms) {
    std::string got;
    int64_t end = mono_now_ms() + ms;
    while (got.size() < n) {
        int64_t left = end - mono_now_ms();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[4096];
        size_t want = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
        ssize_t r = read(fd, buf, want);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
    }
    return got;
}

// Up to n bytes received by the kit on port, waiting at most ms in all.
inline std::string kit_read(int port, size_t n, int ms) {
    std::string got;
    int64_t end = pc_ms() + ms;
    while (got.size() < n && pc_ms() < end) {
        int c = com_getc(port);
        if (c >= 0) {
            got.push_back(static_cast<char>(c));
            continue;
        }
        pc_wait(20);
    }
    return got;
}

// Waits until the kit has handed every queued byte to the device.
inline bool kit_drained(int port, int ms) {
    int64_t end = pc_ms() + ms;
    while (com_status(port, 5) != 1) {
        if (pc_ms() >= end) return false;
        pc_wait(10);
    }
    return true;
}

// CPU time of this process (every thread), user and system.
// Repeats pc_wait until cond holds or ms ran out; whether it held.
template <class F>
bool within(int ms, F cond) {
    int64_t end = pc_ms() + ms;
    while (!cond()) {
        if (pc_ms() >= end) return false;
        pc_wait(20);
    }
    return true;
}

inline int64_t cpu_ms() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000 +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000;
}

// Bytes of every value in an order that is not a short cycle.
inline std::string test_bytes(size_t n, uint32_t seed = 12345) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// Starts argv[0] (a full path) with standard input and output on the tty at
// tty_path, in directory cwd; standard error goes to log. The pid, or -1.
inline pid_t spawn_on(const std::vector<std::string>& argv, const std::string& tty_path,
                      const std::string& cwd, const std::string& log) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) return pid;
    // Only calls that are safe between fork and exec in a threaded process.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int fd = open(tty_path.c_str(), O_RDWR | O_NOCTTY);
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) _exit(126);
    dup2(fd, 0);
    dup2(fd, 1);
    if (err >= 0) dup2(err, 2);
    execv(args[0], args.data());
    _exit(127);
}

// Waits up to ms for pid to end: its exit status, or -1 after killing it.
inline int wait_child(pid_t pid, int ms) {
    int64_t end = mono_now_ms() + ms;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (mono_now_ms() >= end) break;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Copies bytes between two descriptors in a thread of its own; damage()
// may change or drop each byte (it returns -1 to drop) by direction and
// position. Ends when stopped or either side hangs up.
class Relay {
   public:
    using Damage = std::function<int(int dir, uint64_t pos, uint8_t b)>;
    Relay(int a, int b, Damage damage) : a_(a), b_(b), damage_(std::move(damage)) {
        th_ = std::thread([this] { run(); });
    }
    ~Relay() {
        stop_ = true;
        th_.join();
    }
    uint64_t damaged() const { return damaged_; }

   private:
    void pass(int from, int to, int dir) {
        uint8_t buf[512];
        ssize_t n = read(from, buf, sizeof buf);
        if (n <= 0) return;
        uint8_t out[512];
        size_t m = 0;
        for (ssize_t i = 0; i < n; ++i) {
            int v = damage_(dir, pos_[dir]++, buf[i]);
            if (v != buf[i]) ++damaged_;
            if (v >= 0) out[m++] = static_cast<uint8_t>(v);
        }
        size_t done = 0;
        while (done < m && !stop_) {
            ssize_t w = write(to, out + done, m - done);
            if (w > 0)
                done += static_cast<size_t>(w);
            else {
                pollfd p{to, POLLOUT, 0};
                poll(&p, 1, 20);
            }
        }
    }
    void run() {
        while (!stop_) {
            pollfd fds[2] = {{a_, POLLIN, 0}, {b_, POLLIN, 0}};
            if (poll(fds, 2, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) pass(a_, b_, 0);
            if (fds[1].revents & POLLIN) pass(b_, a_, 1);
            if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) usleep(20000);
        }
    }
    int a_, b_;
    Damage damage_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> damaged_{0};
    uint64_t pos_[2] = {0, 0};
    std::thread th_;
};
