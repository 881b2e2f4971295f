// Reading the 25 x 80 screen in tests, one way for every layer: the text of a
// span of cells, of the live video memory or of a copy taken earlier.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/pc/pc.h"

using Cells = uint8_t[kRows][kCols];

// The characters of row, n cells from col (cut at the right edge).
inline std::string cells_text(const Cells& ch, int row, int col = 0, int n = kCols) {
    std::string s;
    for (int c = col; c < col + n && c < kCols; ++c) s += static_cast<char>(ch[row][c]);
    return s;
}

// The same on the screen as it stands.
inline std::string scr_text(int row, int col = 0, int n = kCols) {
    return cells_text(pc_vid().ch, row, col, n);
}

// s without its trailing blanks.
inline std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// Row row of the screen without its trailing blanks.
inline std::string scr_trim(int row) {
    return trimmed(scr_text(row));
}

// True when some row of ch holds text.
inline bool cells_show(const Cells& ch, const char* text) {
    for (int r = 0; r < kRows; ++r)
        if (cells_text(ch, r).find(text) != std::string::npos) return true;
    return false;
}

// A copy of the screen's characters and attributes as they stand.
struct Screen {
    Cells ch;
    Cells at;
    static Screen now() {
        Screen s;
        std::memcpy(s.ch, pc_vid().ch, sizeof s.ch);
        std::memcpy(s.at, pc_vid().at, sizeof s.at);
        return s;
    }
};
