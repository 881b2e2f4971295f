// A headless terminal for the control tests: the Settings with sensible
// colours, the main windows built, an empty recall buffer, the keyboard
// empty; helpers to read the screen, press keys and watch modal windows.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control/control.h"
#include "control/settings.h"
#include "lineio/lineio.h"
#include "platform/window/entry.h"
#include "test_pc.h"

namespace control_test {

// The speaker and the printer of this test binary go to files, so that
// tests can hear the tones and read what was printed. Set before the PC
// starts (it reads its wiring once); a value already set is kept.
inline std::string scratch_path(const char* name) {
    return std::string("/tmp/talvorn-terminal-") + std::to_string(getpid()) + "-" + name;
}

inline const bool control_wiring = [] {
    setenv("TALVORN_SOUND", ("wav:" + scratch_path("speaker.wav")).c_str(), 0);
    setenv("TALVORN_PRN", scratch_path("printer.prn").c_str(), 0);
    // The files of this process go when it ends (each test may be a process).
    std::atexit([] {
        std::remove(scratch_path("speaker.wav").c_str());
        std::remove(scratch_path("printer.prn").c_str());
    });
    return true;
}();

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

// Screen text of row r, columns c to c + n - 1.
inline std::string screen(int r, int c = 0, int n = kCols) {
    std::string s;
    for (int i = c; i < c + n && i < kCols; ++i) s += static_cast<char>(pc_vid().ch[r][i]);
    return s;
}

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

class Terminal : public ::testing::Test {
   protected:
    void SetUp() override {
        test_pc_up();
        init_wfd();
        kbd_clear();
        std::memset(&cfg, 0, sizeof cfg);
        cfg.split_row = 12;
        cfg.split_mode = 1;
        cfg.timer_min = 10;
        cfg.recall_lines = 30;
        cfg.fk_attr = 0x70;
        cfg.fk_label_attr = 0x1F;
        cfg.rx_attr = cfg.tx_attr = cfg.rc_attr = 0x07;
        cfg.rx_border = cfg.tx_border = cfg.rc_border = 0x0F;
        cfg.hilite_attr = 0x0E;
        cfg.brk_len = 5;
        std::strcpy(cfg.f2_label, "Return");
        std::strcpy(cfg.f3_label, "Ctrl-C");
        std::strcpy(cfg.f5_label, " Esc  ");
        for (int i = 0; i < 9; ++i)
            std::snprintf(cfg.lev3_label[i], sizeof cfg.lev3_label[i], "Lab %d ", i + 1);
        level = 1;
        split_on = 0;
        scr_shown = 1;
        mac_busy = 0;
        std::memset(line_macro, 0, sizeof line_macro);
        cls();
        make_windows();
        rc_mf = mf_def(nullptr, cfg.recall_lines, 80);
        rc_wn.mf = rc_mf;
        set_wn(&rx_wn);
        keys_lev1(&fk_wn);
        line_reset();
    }

    void TearDown() override {
        md_idle = nullptr;
        unset_wn(&tx_wn);
        unset_wn(&rx_wn);
        unset_wn(&fk_wn);
        std::memset(mac_buf, 0, sizeof mac_buf);
        rc_wn.mf = nullptr;
        free_mem(rc_mf);
        rc_mf = nullptr;
        kbd_clear();
        cls();
    }

    static void recall_lines(int n) {
        for (int i = 0; i < n; ++i) add_line(("line " + std::to_string(i)).c_str(), rc_mf);
    }
};

}  // namespace control_test
