// DOS standard output and input: teletype into the video memory, a line from
// the keyboard or the real stdin, and the transcript kept for the shell.
#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// A runaway writer must not eat memory: past this the older half goes.
constexpr size_t kTranscriptMax = 1 << 20;

// Owned by the console: everything written, and where the text written
// since the last whole-screen clear begins.
struct Console {
    std::string text;
    size_t mark;
} g_con = {{}, 0};

void echo(const char* s) {
    pc_con_write(s, std::strlen(s));
}

void keep(const char* s, size_t n) {
    g_con.text.append(s, n);
    if (g_con.text.size() <= kTranscriptMax) return;
    size_t drop = g_con.text.size() - kTranscriptMax / 2;
    g_con.text.erase(0, drop);
    g_con.mark = g_con.mark > drop ? g_con.mark - drop : 0;
}

bool printable(uint8_t c) {
    return c >= 0x20 && c != 0x7F;
}

// The line editor of the console: echo, Backspace, Enter ends the line.
// Ctrl-Z and Ctrl-Break end the input.
int read_keys(char* buf, int n) {
    int len = 0;
    for (;;) {
        uint16_t w = kbd_wait_key();
        uint8_t c = static_cast<uint8_t>(w & 0xFF);
        if (w == 0 || c == 0x1A) break;
        if (c == '\r') {
            if (len < n - 1) buf[len++] = '\n';
            echo("\r\n");
            break;
        }
        if (c == 0x08 || c == 0x7F) {
            if (len > 0) {
                --len;
                echo("\b \b");
            }
        } else if (printable(c) && len < n - 1) {
            buf[len++] = static_cast<char>(c);
            pc_con_write(reinterpret_cast<const char*>(&c), 1);
        } else if (printable(c)) {
            echo("\a");
        }
    }
    buf[len] = 0;
    return len;
}

// One line from the real stdin, one byte at a time so that nothing beyond
// the line is taken from whoever reads stdin next. A CR before LF goes.
int read_stdin(char* buf, int n) {
    int len = 0;
    while (len < n - 1) {
        if (!wait_fd(STDIN_FILENO)) break;
        char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (c == '\n' && len > 0 && buf[len - 1] == '\r') --len;
        buf[len++] = c;
        if (c == '\n') break;
    }
    buf[len] = 0;
    return len;
}

}  // namespace

void con_reset() {
    g_con.text.clear();
    g_con.mark = 0;
}

void con_screen_cleared() {
    g_con.mark = g_con.text.size();
}

bool con_print_tail() {
    const char* p = g_con.text.data() + g_con.mark;
    size_t left = g_con.text.size() - g_con.mark;
    bool open_line = left > 0 && p[left - 1] != '\n';
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    g_con.mark = g_con.text.size();
    return open_line;
}

// A line feed starts a new line, as the C run-time's text mode made it do.
void pc_con_write(const char* s, size_t n) {
    if (!s) return;
    keep(s, n);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '\n') vid_tty('\r');
        vid_tty(static_cast<uint8_t>(s[i]));
    }
}

void pc_con_puts(const char* s) {
    if (s) pc_con_write(s, std::strlen(s));
}

int pc_con_read(char* buf, int n) {
    if (!buf || n <= 0) return 0;
    Host* h = pc_host();
    bool keys = isatty(STDIN_FILENO) && h && h->is_terminal() && pc_running();
    return keys ? read_keys(buf, n) : read_stdin(buf, n);
}

const std::string& pc_con_text() {
    return g_con.text;
}
