// Helpers for the emulated PC's tests: a host that counts what is asked of
// it, a scratch directory to work in, register shortcuts, captured output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "file_bytes.h"
#include "platform/pc/pc.h"
#include "screen_text.h"

// A host backend that records every call; input comes from fd when set.
struct FakeHost : Host {
    int fd = -1;
    bool terminal = false;
    bool alt_screen = true;  // as talvorn draws: giving the tty back loses the screen
    bool drain = true;       // read_input() empties fd into the keyboard buffer
    int64_t deadline = -1;
    const char* stop_mark = nullptr;  // written to stderr by stop() and emergency_stop()
    std::function<void()> on_present;
    int reads = 0, presents = 0, bells = 0, suspends = 0, resumes = 0, stops = 0, timeouts = 0;

    int input_fd() const override { return fd; }
    void read_input() override {
        ++reads;
        if (!drain) return;
        unsigned char b[64];
        ssize_t n = read(fd, b, sizeof b);
        for (ssize_t i = 0; i < n; ++i) kbd_push(b[i]);
    }
    int64_t input_deadline_ms() const override { return deadline; }
    void input_timeout() override {
        ++timeouts;
        deadline = -1;
        kbd_push(0x011B);
    }
    void present(const Video&) override {
        ++presents;
        if (on_present) on_present();
    }
    void bell() override { ++bells; }
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void stop() override {
        ++stops;
        mark();
    }
    void emergency_stop() override { mark(); }
    bool is_terminal() const override { return terminal; }
    bool loses_screen() const override { return terminal && alt_screen; }

    void mark() const {
        if (stop_mark) (void)!write(STDERR_FILENO, stop_mark, std::strlen(stop_mark));
    }
};

inline Regs regs(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Regs r{};
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    return r;
}

// Issues interrupt no; returns the flags.
inline uint16_t call(int no, Regs& r) {
    uint16_t flags = 0xFFFF;
    pc_int(no, r, flags);
    return flags;
}

// A fresh directory made current for the test; the old one comes back after.
class TempDirTest : public ::testing::Test {
   protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        char tmpl[] = "/tmp/pc-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        pc_start(host_headless_create());
    }
    void TearDown() override {
        pc_stop();
        dos_closeall();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

    std::filesystem::path old_;
    std::string dir_;
};

// Sends what fd (1 or 2) receives to a file while alive; text() reads it.
class Capture {
   public:
    explicit Capture(int fd) : fd_(fd) {
        char tmpl[] = "/tmp/pc-capture-XXXXXX";
        int f = mkstemp(tmpl);
        name_ = tmpl;
        saved_ = dup(fd_);
        dup2(f, fd_);
        close(f);
    }
    ~Capture() {
        restore();
        unlink(name_.c_str());
    }
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    std::string text() { return slurp(name_); }

   private:
    int fd_;
    int saved_ = -1;
    std::string name_;
};
