// A small model of an ANSI terminal for the tests: fed the bytes the
// backend wrote, it keeps the cells, the pen, the cursor and the modes the
// way xterm, screen and the Linux console would, and counts what a frame
// did (cells printed, screen clears), so tests can ask what the terminal
// shows and how it got there. Anything it does not know is kept in unknown.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ModelCell {
    char32_t ch = U' ';
    int fg = -1, bg = -1;  // colour numbers as sent (0-255), -1 the terminal's default
    bool bold = false, rev = false;
    bool operator==(const ModelCell&) const = default;
};

class TermModel {
   public:
    explicit TermModel(int rows = 25, int cols = 80);

    void feed(const std::string& bytes);
    // Forgets what the last frames printed and cleared (the screen stays).
    void new_frame();

    const ModelCell& at(int r, int c) const;
    // The row's characters as UTF-8.
    std::string row_utf8(int r) const;

    int rows, cols;
    int row = 0, col = 0;
    ModelCell pen;  // the attributes the next character gets
    bool cursor_shown = true;
    bool alt = false;          // on the alternate screen
    bool keypad = false;       // application keypad (ESC =)
    bool cursor_keys = false;  // application cursor keys (?1h)
    bool autowrap = true;
    int cursor_style = 0;   // DECSCUSR; 0 the terminal's own
    bool scrolled = false;  // a wrap below the last row scrolled the screen
    int bells = 0;

    // Since new_frame():
    int clears = 0;                            // whole-screen clears
    int moves = 0;                             // cursor addressing
    std::vector<std::pair<int, int>> printed;  // cells written, in order
    std::vector<std::string> unknown;          // sequences not understood

   private:
    void put(char32_t u);
    void control(unsigned char b);
    void csi(const std::string& params, char final);
    void sgr(const std::vector<int>& p);
    void dec_mode(int mode, bool on);
    void clear_from(int r, int c);

    std::vector<ModelCell> main_, alt_;
    std::vector<ModelCell>* screen_;
    int saved_row_ = 0, saved_col_ = 0;
    // Parser state
    enum class St { Text, Esc, EscCharset, Csi } st_ = St::Text;
    std::string seq_;
    char32_t utf_ = 0;
    int utf_left_ = 0;
};
