// DOS program functions of int 21h: starting a child program (4Bh) and
// ending this one (4Ch).
#include <errno.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr size_t kTailMax = 127;
constexpr size_t kMaxArgs = 64;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string trim_front(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

// The command tail of the parameter block at es:bx: a length byte, the
// text, a CR. Its far pointer is the offset word at 2 and segment word at 4.
std::string command_tail(uint16_t es, uint16_t bx) {
    const uint8_t* pb = static_cast<const uint8_t*>(pc_ptr(es, bx));
    if (!pb) return "";
    uint16_t off = static_cast<uint16_t>(pb[2] | pb[3] << 8);
    uint16_t seg = static_cast<uint16_t>(pb[4] | pb[5] << 8);
    const uint8_t* t = static_cast<const uint8_t*>(pc_ptr(seg, off));
    if (!t) return "";
    size_t n = t[0] < kTailMax ? t[0] : kTailMax;
    std::string s(reinterpret_cast<const char*>(t + 1), n);
    size_t cr = s.find('\r');
    return trim_front(cr == std::string::npos ? s : s.substr(0, cr));
}

bool names_shell(const std::string& prog) {
    if (prog.empty() || prog == pc_comspec()) return true;
    size_t cut = prog.find_last_of("\\/:");
    std::string base = cut == std::string::npos ? prog : prog.substr(cut + 1);
    return strcasecmp(base.c_str(), "COMMAND.COM") == 0;
}

// A program other than the command processor gets its tail as arguments,
// split at blanks, and no shell ever sees that text.
int run_direct(const std::string& prog, const std::string& tail) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < tail.size() && words.size() < kMaxArgs) {
        while (i < tail.size() && blank(tail[i])) ++i;
        size_t start = i;
        while (i < tail.size() && !blank(tail[i])) ++i;
        if (i > start) words.push_back(tail.substr(start, i - start));
    }
    std::vector<const char*> argv = {prog.c_str()};
    for (const std::string& w : words) argv.push_back(w.c_str());
    argv.push_back(nullptr);
    return exec_argv(argv.data());
}

// "/c command" is the command processor's own way to run one command line.
int run_shell(const std::string& tail) {
    bool one = tail.size() >= 2 && tail[0] == '/' && (tail[1] | 0x20) == 'c' &&
               (tail.size() == 2 || blank(tail[2]));
    if (!one) return tail.empty() ? pc_exec("") : run_direct(pc_comspec(), tail);
    std::string cmd = trim_front(tail.substr(2));
    return cmd.empty() ? 0 : pc_exec(cmd.c_str());
}

void d_exec(Regs& r, uint16_t& flags) {
    std::string prog;
    if (reg_lo(r.ax) != 0) {
        int_fail(r, flags, 1);
        return;
    }
    if (!dos_arg(r.ds, r.dx, &prog)) {
        int_fail(r, flags, 2);
        return;
    }
    std::string tail = command_tail(r.es, r.bx);
    bool shell = names_shell(prog);
    std::string path = shell ? pc_comspec() : dos_path(prog.c_str());
    int st = shell ? run_shell(tail) : run_direct(path, tail);
    if (st < 0) {
        int_fail(r, flags, dos_error_code(errno, path));
        return;
    }
    r.ax = 0;
}

void d_exit(Regs& r, uint16_t&) {
    pc_exit(reg_lo(r.ax));
}

constexpr FnEntry kProgramFns[] = {
    {0x4B, d_exec},
    {0x4C, d_exit},
};

}  // namespace

FnTable dos_program_fns() {
    return {kProgramFns, std::size(kProgramFns)};
}
