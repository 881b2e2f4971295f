// Test helpers for the window kit: a headless machine whose keyboard is fed
// from a script each time the kit waits for a key, with a snapshot of the
// screen taken at that moment, and readers of the 25 x 80 video memory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "platform/pc/pc.h"
#include "platform/window/entry.h"
#include "platform/window/window.h"
#include "screen_text.h"

namespace wtest {

// The screen as it stood when the kit asked for the next key.
struct Snapshot {
    Cells ch;
    Cells at;
    int crow, ccol;
    bool cursor_on;
};

// A host that hands over the next scripted key word whenever the keyboard
// buffer is empty and someone looks at it, and counts bells. A script that
// runs dry while the kit still waits is a test failure: after two seconds the
// host types Ctrl-Break, which ends every wait of the kit.
struct ScriptHost : Host {
    std::vector<uint16_t> script;
    size_t next = 0;
    std::vector<Snapshot> shots;
    int bells = 0;
    mutable int64_t dry_at = -1;

    int64_t input_deadline_ms() const override {
        if (kbd_count() != 0) return -1;
        if (next < script.size()) return 0;
        if (dry_at < 0) dry_at = pc_ms() + 2000;
        return dry_at;
    }
    void input_timeout() override {
        if (kbd_count() != 0) return;
        if (next >= script.size()) {
            if (dry_at < 0 || pc_ms() < dry_at) return;
            ADD_FAILURE() << "the kit waited for a key after the script ran dry";
            dry_at = -1;
            kbd_push(0);
            return;
        }
        dry_at = -1;
        const Video& v = pc_vid();
        Snapshot s{};
        memcpy(s.ch, v.ch, sizeof s.ch);
        memcpy(s.at, v.at, sizeof s.at);
        s.crow = v.crow;
        s.ccol = v.ccol;
        s.cursor_on = pc_cursor_visible();
        shots.push_back(s);
        kbd_push(script[next++]);
    }
    void bell() override { ++bells; }
};

// Key words as the BIOS gives them.
inline uint16_t ch_key(char c) {
    return static_cast<uint8_t>(c);
}
inline uint16_t ext_key(int scan) {
    return static_cast<uint16_t>(scan << 8);
}
constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kBackspace = 0x0E08;
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700, kEnd = 0x4F00, kPgUp = 0x4900, kPgDn = 0x5100;
constexpr uint16_t kIns = 0x5200, kDel = 0x5300, kF1 = 0x3B00, kF7 = 0x4100;
constexpr uint16_t kTab = 0x0F09, kCtrlU = 0x1615;

inline std::vector<uint16_t> typed(const char* s) {
    std::vector<uint16_t> v;
    for (; *s; ++s) v.push_back(ch_key(*s));
    return v;
}

class KitTest : public ::testing::Test {
   protected:
    ScriptHost* host = nullptr;

    void SetUp() override {
        host = new ScriptHost;
        pc_start(host);
        init_wfd();
    }
    void TearDown() override { pc_stop(); }

    void keys(std::vector<uint16_t> words) {
        host->script.insert(host->script.end(), words.begin(), words.end());
    }

    // Fills the whole screen with a pattern, so that save and restore show.
    static void paint_screen() {
        Video& v = pc_vid();
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kCols; ++c) {
                v.ch[r][c] = static_cast<uint8_t>('a' + (r + c) % 26);
                v.at[r][c] = static_cast<uint8_t>(0x10 + r % 7);
            }
    }

    static uint8_t ch(int row, int col) { return pc_vid().ch[row][col]; }
    static uint8_t at(int row, int col) { return pc_vid().at[row][col]; }
};

// A scratch directory for file tests, removed afterwards.
class FileKitTest : public KitTest {
   protected:
    std::string dir;

    void SetUp() override {
        KitTest::SetUp();
        char tmpl[] = "/tmp/wtestXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        KitTest::TearDown();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    std::string path(const char* name) const { return dir + "/" + name; }
};

}  // namespace wtest
