// Shared ground of the terminal's tests: the headless PC of the test binary
// (tests/common/headless_pc_env.cpp starts it), the screen read through
// screen_text.h, keys pressed and modal windows scripted one way, and the
// terminal's own state and windows built by the program's own routines.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "control/control.h"
#include "file_bytes.h"
#include "lineio/lineio.h"
#include "main_windows.h"
#include "platform/comm/comm.h"
#include "platform/window/entry.h"
#include "platform/window/window.h"
#include "screen_text.h"
#include "term/settings.h"

namespace term_test {

// ---------------------------------------------------------------- wiring

// The speaker and the printer of this test binary go to files, so that
// tests can hear the tones and read what was printed. Set before the PC
// starts (it reads its wiring once); a value already set is kept.
inline std::string scratch_path(const char* name) {
    return std::string("/tmp/talvorn-terminal-") + std::to_string(getpid()) + "-" + name;
}

inline const bool wiring = [] {
    setenv("TALVORN_SOUND", ("wav:" + scratch_path("speaker.wav")).c_str(), 0);
    setenv("TALVORN_PRN", scratch_path("printer.prn").c_str(), 0);
    // The files of this process go when it ends (each test may be a process).
    std::atexit([] {
        std::remove(scratch_path("speaker.wav").c_str());
        std::remove(scratch_path("printer.prn").c_str());
    });
    return true;
}();

// ---------------------------------------------------------------- screen

// Inside row r of a bordered window, trailing blanks removed.
inline std::string in_row(const WINDOW& w, int r) {
    return trimmed(scr_text(w.row + 1 + r, w.col + 1, w.cols - 2));
}
inline uint8_t in_ch(const WINDOW& w, int r, int c) {
    return pc_vid().ch[w.row + 1 + r][w.col + 1 + c];
}
inline uint8_t in_at(const WINDOW& w, int r, int c) {
    return pc_vid().at[w.row + 1 + r][w.col + 1 + c];
}

// ---------------------------------------------------------------- keys

// The key word that a key code comes from: characters with no scan code,
// extended keys as their scan code, Ctrl-Break as 0.
inline uint16_t key_word(int code) {
    if (code == K_BREAK) return 0;
    if (code > 0) return static_cast<uint16_t>(code);
    return static_cast<uint16_t>(-code << 8);
}

inline void press(std::initializer_list<int> codes) {
    for (int c : codes) kbd_push(key_word(c));
}

inline void type(const char* s) {
    for (; *s; ++s) kbd_push(static_cast<uint8_t>(*s));
}

// ---------------------------------------------------------------- modal windows

// What the screen showed at a moment (taken stays false when nothing was
// taken), with the pitch the speaker had then.
struct Snap {
    bool taken = false;
    double hz = 0;
    Cells ch = {};
    std::string row(int r, int col = 0, int n = kCols) const { return cells_text(ch, r, col, n); }
    bool shows(const char* text) const { return cells_show(ch, text); }
    static Snap now() {
        Snap s;
        std::memcpy(s.ch, pc_vid().ch, sizeof s.ch);
        s.hz = pc_speaker_hz();
        s.taken = true;
        return s;
    }
};

// Runs the steps, one per idle pass of a modal wait, then presses ESC on
// every further pass so a wait can never hang a test.
class ModalScript {
   public:
    explicit ModalScript(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        current_ = this;
        md_idle = [] { current_->pass(); };
    }
    ~ModalScript() {
        md_idle = nullptr;
        current_ = nullptr;
    }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;
    int passes() const { return passes_; }

   private:
    void pass() {
        size_t i = static_cast<size_t>(passes_++);
        if (i < steps_.size())
            steps_[i]();
        else
            press({K_ESC});
    }
    static inline ModalScript* current_ = nullptr;
    std::vector<std::function<void()>> steps_;
    int passes_ = 0;
};

// Runs fn and returns the screen of the first modal wait inside it, which
// is then ended with ESC.
inline Snap during(const std::function<void()>& fn) {
    Snap got;
    {
        ModalScript script({[&got] {
            got = Snap::now();
            press({K_ESC});
        }});
        fn();
    }
    kbd_clear();
    return got;
}

// Runs fn and returns what the speaker sounded ms milliseconds after it
// began (taken stays false when fn was over by then).
inline Snap sounding(const std::function<void()>& fn, int ms) {
    static Snap got;
    got = Snap{};
    struct sigaction sa = {};
    sa.sa_handler = [](int) { got = Snap::now(); };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &sa, nullptr);
    itimerval t = {};
    t.it_value.tv_usec = ms * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
    fn();
    itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    return got;
}

// ---------------------------------------------------------------- the line

// Port 0 on a pseudo-terminal, opened through port_ctl with the Settings as
// they stand, and the other side, raw, played by the test.
struct PeerLine {
    int fd = -1;
    bool mem = false;  // a mem: line: the test is its far side, no descriptor

    // Opens port 0 as a line in memory.
    void open_mem() {
        ASSERT_EQ(com_wire(0, "mem:peer"), 0);
        ASSERT_EQ(port_ctl(kPortOpen), 0) << com_errtext(0);
        mem = true;
    }

    void open_at(const std::string& link) {
        ASSERT_EQ(com_wire(0, ("pty:" + link).c_str()), 0);
        ASSERT_EQ(port_ctl(kPortOpen), 0) << com_errtext(0);
        fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t;
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        cfmakeraw(&t);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    }

    void shut() {
        if (fd >= 0) close(fd);
        fd = -1;
        mem = false;
        if (com_status(0, kStRxEmpty) >= 0) port_ctl(kPortClose);
        com_wire(0, nullptr);
    }

    // Everything the peer receives until ms milliseconds pass without a byte.
    // On a mem: line: everything sent so far.
    std::string read_quiet(int ms) const {
        std::string got;
        char buf[4096];
        for (int n; mem && (n = com_mem_sent(0, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<size_t>(n));
        if (mem) return got;
        pollfd p = {fd, POLLIN, 0};
        while (poll(&p, 1, ms) > 0) {
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    // The peer sends bytes; returns once the kit holds all of them (within
    // ms milliseconds, else the test fails).
    void send_held(const std::string& bytes, int ms) const {
        int want = com_status(0, kStRxCount) + static_cast<int>(bytes.size());
        if (mem) {
            ASSERT_EQ(com_mem_arrive(0, bytes.data(), static_cast<int>(bytes.size())),
                      static_cast<int>(bytes.size()));
            return;
        }
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        int64_t end = pc_ms() + ms;
        while (com_status(0, kStRxCount) < want && pc_ms() < end) pc_wait(10);
        ASSERT_EQ(com_status(0, kStRxCount), want);
    }
};

// ---------------------------------------------------------------- the terminal

// The terminal as start-up leaves it, on the headless PC: the live state
// reset, the Settings as set(cfg) makes them (from all zero), the main windows
// of the program's own layout with the receive window shown and the level-1
// labels, an empty recall buffer, an empty keyboard.
inline void term_up(const std::function<void(Settings&)>& set) {
    windows_blank();
    term_reset();
    cfg = Settings{};
    set(cfg);
    ASSERT_EQ(screen_up(), 0);
}

// Puts away what term_up built and resets the live state again.
inline void term_down() {
    md_idle = nullptr;
    windows_down();
    cls();
}

}  // namespace term_test
