// The terminal model: an escape-sequence parser over a grid of cells.
#include "term_model.h"

#include <cstdlib>

namespace {

// Bytes other than digits and semicolons are skipped, so the '?' and the space of a sequence drop
// out here and csi() reads them from the raw string. An omitted number becomes -1: "?1049" gives
// {1049}, ";5" gives {-1, 5} and an empty string gives {-1}, so the list is never empty.
std::vector<int> parse_params(const std::string& s) {
    std::vector<int> p;
    int v = -1;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            v = (v < 0 ? 0 : v * 10) + (c - '0');
        } else if (c == ';') {
            p.push_back(v);
            v = -1;
        }
    }
    p.push_back(v);
    return p;
}

// Missing and omitted numbers both take the default; an explicit 0 is kept.
int param(const std::vector<int>& p, size_t i, int dflt) {
    return i < p.size() && p[i] >= 0 ? p[i] : dflt;
}

// Three bytes are enough because feed() decodes nothing longer. U+2588 becomes E2 96 88.
void append_utf8(std::string& s, char32_t u) {
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | u >> 6);
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | u >> 12);
        s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
}

}  // namespace

TermModel::TermModel(int r, int c) : rows(r), cols(c), main_(r * c), alt_(r * c), screen_(&main_) {}

// Parser state, pen, cursor, scrolled and bells carry over, so a sequence cut between two frames
// still parses.
void TermModel::new_frame() {
    clears = 0;
    moves = 0;
    printed.clear();
    unknown.clear();
}

// Row by row, zero-based and without a range check: the caller keeps r and c inside the grid.
const ModelCell& TermModel::at(int r, int c) const {
    return (*screen_)[r * cols + c];
}

std::string TermModel::row_utf8(int r) const {
    std::string s;
    for (int c = 0; c < cols; ++c) append_utf8(s, at(r, c).ch);
    return s;
}

// The state lives in members, so a sequence or character may be split between calls. Bytes inside
// an escape sequence are used up in the switch; only Text state reaches the decoding below it.
void TermModel::feed(const std::string& bytes) {
    for (unsigned char b : bytes) {
        switch (st_) {
            case St::Esc:
                st_ = St::Text;
                if (b == '[') {
                    st_ = St::Csi;
                    seq_.clear();
                } else if (b == '(' || b == ')') {
                    st_ = St::EscCharset;
                } else if (b == '=' || b == '>') {
                    keypad = b == '=';
                } else {
                    unknown.push_back(std::string("\033") + static_cast<char>(b));
                }
                continue;
            case St::EscCharset:
                st_ = St::Text;
                if (b != 'B' && b != '0')
                    unknown.push_back(std::string("\033(") + static_cast<char>(b));
                continue;
            case St::Csi:
                // A byte from 0x40 to 0x7E ends the sequence; what came before it, spaces
                // included, goes to csi() as text.
                if (b >= 0x40 && b <= 0x7E) {
                    st_ = St::Text;
                    csi(seq_, static_cast<char>(b));
                } else {
                    seq_ += static_cast<char>(b);
                }
                continue;
            case St::Text:
                break;
        }
        // For E2 96 88 the lead byte leaves 2 with two bytes to come, then utf_ grows to 0x96 and
        // 0x2588, which is put as one cell.
        if (utf_left_ > 0 && (b & 0xC0) == 0x80) {
            utf_ = utf_ << 6 | (b & 0x3F);
            if (--utf_left_ == 0) put(utf_);
            continue;
        }
        // An unfinished character is dropped without a record, and the byte that cut it short is
        // handled on its own.
        utf_left_ = 0;
        if (b == 0x1B) {
            st_ = St::Esc;
        } else if (b < 0x20 || b == 0x7F) {
            control(b);
        } else if (b < 0x80) {
            put(b);
        } else if ((b & 0xE0) == 0xC0) {
            utf_ = b & 0x1F;
            utf_left_ = 1;
        } else if ((b & 0xF0) == 0xE0) {
            utf_ = b & 0x0F;
            utf_left_ = 2;
        } else {
            unknown.push_back("byte " + std::to_string(b));
        }
    }
}

void TermModel::put(char32_t u) {
    // The wrap is delayed: a character in the last column leaves col equal to cols, and only the
    // next one moves down. Filling the bottom right cell therefore does not set scrolled.
    if (col >= cols) {
        if (autowrap) {
            col = 0;
            if (++row >= rows) {
                // The cells are not shifted up; the flag alone tells a test that this happened.
                row = rows - 1;
                scrolled = true;
            }
        } else {
            col = cols - 1;
        }
    }
    ModelCell c = pen;
    // The pen's own ch stays a space, so comparing the pen with ModelCell{} tests its attributes
    // alone.
    c.ch = u;
    (*screen_)[row * cols + col] = c;
    printed.emplace_back(row, col);
    ++col;
}

void TermModel::control(unsigned char b) {
    switch (b) {
        case '\r':
            col = 0;
            break;
        case '\n':
            // The column stays, as only '\r' resets it.
            if (++row >= rows) {
                row = rows - 1;
                scrolled = true;
            }
            break;
        case '\b':
            if (col > 0) --col;
            break;
        case '\a':
            ++bells;
            break;
        case 0x00:  // padding
        case 0x0E:  // character sets: the model has only one
        case 0x0F:
            break;
        default:
            unknown.push_back("control " + std::to_string(b));
    }
}

void TermModel::clear_from(int r, int c) {
    ModelCell blank;
    // Cleared cells take the pen's background but no other attribute.
    blank.bg = pen.bg;
    for (int i = r * cols + c; i < rows * cols; ++i) (*screen_)[i] = blank;
    // Counted by where the clear starts, so clearing to the end from the home position is a
    // whole-screen clear too.
    if (r == 0 && c == 0) ++clears;
}

void TermModel::csi(const std::string& params, char final) {
    char lead = params.empty() ? '\0' : params[0];
    std::vector<int> p = parse_params(params);
    bool priv = lead == '?';
    bool space = !params.empty() && params.back() == ' ';
    if (final == 'H' && !priv) {
        ++moves;
        // The sequence counts from 1 and the grid from 0: "4;8" goes to row 3, column 7.
        row = param(p, 0, 1) - 1;
        col = param(p, 1, 1) - 1;
        if (row >= rows) row = rows - 1;
        if (col >= cols) col = cols - 1;
    } else if (final == 'J' && !priv) {
        int mode = param(p, 0, 0);
        // Mode 2 starts at the top corner; the cursor itself does not move.
        clear_from(mode == 2 ? 0 : row, mode == 2 ? 0 : col);
    } else if (final == 'm' && !priv) {
        sgr(p);
    } else if ((final == 'h' || final == 'l') && priv) {
        // One sequence may switch several modes, as in "?12;25h".
        for (int m : p) dec_mode(m, final == 'h');
    } else if (final == 'q' && space) {
        cursor_style = param(p, 0, 0);
    } else if (final == 't' || (final == 'c' && priv) ||
               ((final == 'h' || final == 'l') && p == std::vector<int>{34})) {
        // window operations and cursor looks that change nothing on the grid
    } else {
        unknown.push_back("CSI " + params + final);
    }
}

void TermModel::sgr(const std::vector<int>& p) {
    for (size_t i = 0; i < p.size(); ++i) {
        // An omitted number means 0, so a bare "m" resets the pen.
        int v = p[i] < 0 ? 0 : p[i];
        if (v == 0) {
            pen = ModelCell{};
        } else if (v == 1) {
            pen.bold = true;
        } else if (v == 22) {
            pen.bold = false;
        } else if (v == 7) {
            pen.rev = true;
        } else if (v == 27) {
            pen.rev = false;
        } else if (v >= 30 && v <= 37) {
            pen.fg = v - 30;
        } else if (v == 39) {
            pen.fg = -1;
        } else if (v >= 40 && v <= 47) {
            pen.bg = v - 40;
        } else if (v == 49) {
            pen.bg = -1;
        } else if (v >= 90 && v <= 97) {
            // Bright colours follow the first eight, as in the 256-colour numbering: 93 gives 11,
            // the same as 38;5;11.
            pen.fg = v - 90 + 8;
        } else if (v >= 100 && v <= 107) {
            pen.bg = v - 100 + 8;
        } else if ((v == 38 || v == 48) && param(p, i + 1, -1) == 5 && i + 2 < p.size()) {
            (v == 38 ? pen.fg : pen.bg) = param(p, i + 2, 0);
            // Skips the two numbers just used; otherwise the 7 in 38;5;7 would also turn on
            // reverse.
            i += 2;
        } else {
            unknown.push_back("SGR " + std::to_string(v));
        }
    }
}

void TermModel::dec_mode(int mode, bool on) {
    switch (mode) {
        case 1:
            cursor_keys = on;
            break;
        case 7:
            autowrap = on;
            break;
        case 12:  // blinking cursor
            break;
        case 25:
            cursor_shown = on;
            break;
        case 1049:
            // A repeated switch must do nothing: a second "on" would overwrite the saved cursor
            // and blank the screen in use.
            if (on == alt) break;
            if (on) {
                saved_row_ = row;
                saved_col_ = col;
                screen_ = &alt_;
                // Starts blank on each entry, without counting in clears.
                alt_.assign(rows * cols, ModelCell{});
            } else {
                // main_ was not touched meanwhile, so its old text shows again. The pen is not
                // restored and keeps its attributes until an SGR changes them.
                screen_ = &main_;
                row = saved_row_;
                col = saved_col_;
            }
            alt = on;
            break;
        default:
            unknown.push_back("DEC mode " + std::to_string(mode));
    }
}
