// keyprobe: shows the BIOS key word of every key the terminal backend reads,
// and appends "KEY xxxx" lines to a log file, so that a person or a test can
// see exactly what a terminal's keys become. It also shows all 256 glyphs of
// code page 437 and a few colours, to check the drawing side.
//
//   keyprobe [--no-alt] [--exec COMMAND] [--crash] LOGFILE
//
// With --exec, F12 runs COMMAND through the command processor, the way the
// terminal's DOS shell does, and logs "CHILD <status>" when it is back.
// With --crash, F11 aborts the program, to see the terminal given back on
// the crash path.
// Ends on Ctrl-] pressed twice, or on Ctrl-Break (SIGINT, SIGTERM, SIGHUP),
// which is logged as KEY 0000 first. The log starts with "READY <pid>" once
// the first frame is on the screen and ends with "END".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/host_terminal.h"
#include "platform/pc/pc.h"

namespace {

constexpr uint16_t kQuitKey = 0x1B1D;   // Ctrl-]
constexpr uint16_t kExecKey = 0x8600;   // F12
constexpr uint16_t kCrashKey = 0x8500;  // F11
constexpr int kHistoryTop = 16, kHistoryRows = 7;
constexpr uint8_t kTitleAttr = 0x1F, kBoxAttr = 0x0E, kStatusAttr = 0x70, kTextAttr = 0x07;

void put(int row, int col, const char* s, uint8_t attr) {
    Video& v = pc_vid();
    for (; *s && col < kCols; ++s, ++col) {
        v.ch[row][col] = static_cast<uint8_t>(*s);
        v.at[row][col] = attr;
    }
}

void fill(int row, int col, int n, uint8_t ch, uint8_t attr) {
    Video& v = pc_vid();
    for (; n > 0 && col < kCols; --n, ++col) {
        v.ch[row][col] = ch;
        v.at[row][col] = attr;
    }
}

// Rows 3-10: every byte of the code page, 32 to a row, with its first byte in hex.
void draw_chart() {
    put(2, 0, "Code page 437:", kTextAttr);
    char label[8];
    for (int r = 0; r < 8; ++r) {
        snprintf(label, sizeof label, "%02X", r * 32);
        put(3 + r, 0, label, kTextAttr);
        for (int i = 0; i < 32; ++i)
            fill(3 + r, 4 + i, 1, static_cast<uint8_t>(r * 32 + i), kTextAttr);
    }
}

void draw_box(int top, int left, int width) {
    fill(top, left, 1, 0xDA, kBoxAttr);
    fill(top, left + 1, width - 2, 0xC4, kBoxAttr);
    fill(top, left + width - 1, 1, 0xBF, kBoxAttr);
    fill(top + 1, left, 1, 0xB3, kBoxAttr);
    fill(top + 1, left + width - 1, 1, 0xB3, kBoxAttr);
    fill(top + 2, left, 1, 0xC0, kBoxAttr);
    fill(top + 2, left + 1, width - 2, 0xC4, kBoxAttr);
    fill(top + 2, left + width - 1, 1, 0xD9, kBoxAttr);
}

void draw_screen() {
    fill(0, 0, kCols, ' ', kTitleAttr);
    put(0, 1, "keyprobe: every key as its BIOS key word.  Ctrl-] twice ends.", kTitleAttr);
    draw_chart();
    draw_box(12, 0, 22);
    put(13, 2, "Last key: ----", kTextAttr);
    put(kHistoryTop - 1, 0, "Earlier keys:", kTextAttr);
    fill(24, 0, kCols, ' ', kStatusAttr);
    put(24, 1, "keys: 0", kStatusAttr);
    Video& v = pc_vid();
    v.crow = 13;
    v.ccol = 16;
    pc_touch();
}

void show_key(uint16_t w, int count) {
    Video& v = pc_vid();
    for (int r = kHistoryTop; r < kHistoryTop + kHistoryRows - 1; ++r) {
        memcpy(v.ch[r], v.ch[r + 1], kCols);
        memcpy(v.at[r], v.at[r + 1], kCols);
    }
    char text[32];
    snprintf(text, sizeof text, "%04X", w);
    put(13, 12, text, kTextAttr);
    fill(kHistoryTop + kHistoryRows - 1, 0, kCols, ' ', kTextAttr);
    put(kHistoryTop + kHistoryRows - 1, 2, text, kTextAttr);
    snprintf(text, sizeof text, "keys: %d", count);
    put(24, 1, text, kStatusAttr);
    pc_touch();
}

void run_child(FILE* log, const char* command) {
    int status = pc_exec(command);
    fprintf(log, "CHILD %d\n", status);
    fflush(log);
}

int usage() {
    fprintf(stderr, "usage: keyprobe [--no-alt] [--exec COMMAND] [--crash] LOGFILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    HostTerminalOptions opt;
    const char* logname = nullptr;
    const char* child = nullptr;
    bool crash = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--no-alt") == 0) {
            opt.alt_screen = false;
        } else if (strcmp(argv[i], "--crash") == 0) {
            crash = true;
        } else if (strcmp(argv[i], "--exec") == 0 && i + 1 < argc) {
            child = argv[++i];
        } else if (logname == nullptr && argv[i][0] != '-') {
            logname = argv[i];
        } else {
            return usage();
        }
    }
    if (logname == nullptr) return usage();
    FILE* log = fopen(logname, "a");
    if (log == nullptr) {
        fprintf(stderr, "keyprobe: cannot open %s: %s\n", logname, strerror(errno));
        return 1;
    }
    Host* host = host_terminal_create(opt);
    if (host == nullptr) {
        fprintf(stderr, "keyprobe: %s\n", host_terminal_error());
        fclose(log);
        return 1;
    }
    pc_start(host);
    draw_screen();
    pc_flush();
    fprintf(log, "READY %d\n", static_cast<int>(getpid()));
    fflush(log);

    int count = 0, quits = 0;
    bool done = false;
    while (!done) {
        uint16_t w;
        while (!done && kbd_pop(&w)) {
            fprintf(log, "KEY %04X\n", w);
            fflush(log);
            show_key(w, ++count);
            if (w == kExecKey && child) run_child(log, child);
            if (w == kCrashKey && crash) abort();
            quits = w == kQuitKey ? quits + 1 : 0;
            done = w == kKeyBreak || quits == 2;
        }
        if (!done) pc_wait(55);
    }
    pc_stop();
    fprintf(log, "END\n");
    fclose(log);
    return 0;
}
