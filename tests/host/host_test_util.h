// Helpers for the terminal backend's tests: the child's start on the pty,
// screens painted the same way in the child and in the test, and what the
// terminal should show for a PC cell.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/pc/host_terminal.h"
#include "platform/pc/pc.h"
#include "pty_term.h"
#include "term_model.h"

// In the child: the terminal backend on the pty, the machine on it. Ends
// the child with status 96 when the backend refuses the terminal.
inline void child_start(bool alt_screen = true) {
    HostTerminalOptions opt;
    opt.alt_screen = alt_screen;
    Host* h = host_terminal_create(opt);
    if (!h) {
        std::fprintf(stderr, "host_terminal_create: %s\n", host_terminal_error());
        _exit(96);
    }
    pc_start(h);
}

// A blank PC screen with the cursor at the top left, as a program starts.
inline void paint_blank(Video& v) {
    memset(v.ch, ' ', sizeof v.ch);
    memset(v.at, 0x07, sizeof v.at);
    v.crow = v.ccol = 0;
    v.cstart = 0x06;
    v.cend = 0x07;
}

inline void paint_text(Video& v, int r, int c, const char* s, uint8_t attr) {
    for (; *s && c < kCols; ++s, ++c) {
        v.ch[r][c] = static_cast<uint8_t>(*s);
        v.at[r][c] = attr;
    }
}

// In the child: paint the machine's video memory with fn and draw it now.
inline void child_paint(void (*fn)(Video&)) {
    fn(pc_vid());
    pc_touch();
    pc_flush();
}

// How a terminal shows the PC's 16 colours: with 16 or more colours
// numbers 8-15 are the bright ones; with 8, bold brightens the foreground
// and a bright background is lost; without colours a lit background is
// reverse video and a bright foreground bold.
enum class Palette { Mono, Eight, Sixteen };

// ANSI numbers of the PC's colours, in the PC's order: black, blue, green,
// cyan, red, magenta, brown, light grey.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

inline ModelCell expected_cell(uint8_t ch, uint8_t attr, Palette p, bool utf8) {
    ModelCell c;
    c.ch = utf8 ? kCp437Unicode[ch] : static_cast<unsigned char>(kCp437Ascii[ch]);
    c.fg = kAnsiOfPc[attr & 7];
    c.bg = kAnsiOfPc[attr >> 4 & 7];
    if (p == Palette::Mono) {
        c.fg = c.bg = -1;
        c.rev = (attr & 0x70) != 0;
        c.bold = (attr & 0x08) != 0;
    } else if (p == Palette::Sixteen) {
        c.fg += (attr & 0x08) ? 8 : 0;
        c.bg += (attr & 0x80) ? 8 : 0;
    } else {
        c.bold = (attr & 0x08) != 0;
    }
    return c;
}

inline std::string describe(const ModelCell& c) {
    char b[96];
    std::snprintf(b, sizeof b, "U+%04X fg %d bg %d%s%s", static_cast<unsigned>(c.ch), c.fg, c.bg,
                  c.bold ? " bold" : "", c.rev ? " reverse" : "");
    return b;
}

// The terminal shows v: every cell, and the cursor where v has it.
inline ::testing::AssertionResult shows(const TermModel& m, const Video& v, Palette p, bool utf8) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            ModelCell want = expected_cell(v.ch[r][c], v.at[r][c], p, utf8);
            if (!(m.at(r, c) == want))
                return ::testing::AssertionFailure()
                       << "cell " << r << "," << c << " shows " << describe(m.at(r, c))
                       << ", wanted " << describe(want);
        }
    }
    bool on = !(v.cstart & 0x20);
    if (m.cursor_shown != on)
        return ::testing::AssertionFailure() << "cursor shown " << m.cursor_shown;
    if (on && (m.row != v.crow || m.col != v.ccol))
        return ::testing::AssertionFailure()
               << "cursor at " << m.row << "," << m.col << ", wanted " << v.crow << "," << v.ccol;
    return ::testing::AssertionSuccess();
}

// The tty's modes are those it was found in.
inline ::testing::AssertionResult same_modes(const termios& got, const termios& want) {
    if (got.c_iflag != want.c_iflag || got.c_oflag != want.c_oflag || got.c_cflag != want.c_cflag ||
        got.c_lflag != want.c_lflag)
        return ::testing::AssertionFailure()
               << std::hex << "flags i/o/c/l " << got.c_iflag << "/" << got.c_oflag << "/"
               << got.c_cflag << "/" << got.c_lflag << ", found as " << want.c_iflag << "/"
               << want.c_oflag << "/" << want.c_cflag << "/" << want.c_lflag;
    for (int i = 0; i < NCCS; ++i) {
        if (got.c_cc[i] != want.c_cc[i])
            return ::testing::AssertionFailure() << "c_cc[" << i << "] " << int(got.c_cc[i])
                                                 << ", found as " << int(want.c_cc[i]);
    }
    return ::testing::AssertionSuccess();
}

// Printable text of a byte stream for failure messages.
inline std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char b : s) {
        if (b == 0x1B) {
            out += "\\E";
        } else if (b < 0x20 || b == 0x7F) {
            char x[8];
            std::snprintf(x, sizeof x, "\\x%02X", b);
            out += x;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}
