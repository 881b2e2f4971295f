// The message system: ready messages (MSG<n>.RDY) sent as macro files and
// renamed to sent ones (MSG<n>.SNT), their listings, printing, and the
// outside message program or, without one, the shipped preparer.
#include <cerrno>
#include <iterator>
#include <string>

#include "features/features.h"
#include "lineio/lineio.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"
#include "term/term.h"

namespace {

constexpr int kNumCap = 4;      // figures of a message number
constexpr int kSntCap = 80;     // the ".SNT" name, plus the terminator
constexpr int kPrnPiece = 100;  // bounded line read of 99 bytes
constexpr int kCodeLen = 6;     // figures of the message program's access code
constexpr int kPageRows = 4;    // listing rows 1 to 4, three names each
constexpr int kListCols[] = {1, 15, 29};

const char* const kMenuLines[] = {
    "1 - Send Messages   ", "2 - Prepare Messages", "3 - Print Msg./Files",
    "4 - List Ready Msgs.", "5 - List Sent Msgs. ", "6 - Exit            ",
};
const char* const kPrintLines[] = {
    "1 - Ready Message     ",
    "2 - Sent Message      ",
    "3 - ASCII File        ",
    "4 - ASCII/Binary File ",
};

// The message number as typed (owned by the message system).
char g_num[kNumCap + 1];

// A memory-file menu of n lines in window w; 0 for ESC.
int run_menu(WINDOW* w, const char* const* lines, int n, int cap, int width) {
    MFILE* mf = mf_def(nullptr, cap, 24);
    if (!mf) return 0;
    for (int i = 0; i < n; ++i) mf_rwrpl(lines[i], i, mf);
    w->mf = mf;
    int item = menu2(w, n, width, 1, 1);
    w->mf = nullptr;
    free_mem(mf);
    return item;
}

// Asks for a message number at row, col. Returns its value (below 1 for
// none).
int ask_number(int row, int col) {
    str_fill(g_num, kNumCap, 0);
    get_data(row, col, "Enter Msg #", def_pic('9', kNumCap), GD_TEXT, g_num);
    return str_toi(g_num);
}

// buf (cap bytes) gets "MSG" + the number + ext appended.
void add_msg_name(char* buf, int cap, const char* ext) {
    str_cat(buf, cap, "MSG");
    str_cat(buf, cap, g_num);
    str_cat(buf, cap, ext);
}

// Sends ready message g_num; a complete send renames it to its sent name,
// which DOS never does over an existing file.
void send_msg(char* snt) {
    add_msg_name(fname_buf, sizeof fname_buf, ".RDY");
    if (run_macfile(0) != 0) return;
    add_msg_name(snt, kSntCap + 1, ".SNT");
    dos_rename(fname_buf, snt);
}

// The six figures of TALVORN_MSGCODE; anything else would reach the command
// line, so it gives way to the default.
void access_code(char* out) {
    std::string code = wiring_get("TALVORN_MSGCODE");
    bool ok = code.size() == kCodeLen;
    for (char c : code) ok = ok && c >= '0' && c <= '9';
    str_join(out, kCodeLen + 1, ok ? code.c_str() : "000000", "");
}

struct StartFail {
    int err;
    const char* text;
};

const StartFail kStartFails[] = {
    {7, "Command too big"},
    {2, "Command.Com cannot be found"},
    {8, "Command.Com not valid"},
    {12, "Not Enough Memory"},
};

void start_failed(int err) {
    for (const StartFail& f : kStartFails) {
        if (f.err != err) continue;
        pc_con_puts(f.text);
        pc_con_puts("\n");
    }
    pc_con_puts(" Press any key to continue TALVORN\n");
    md_flush();
    md_key();
}

// The preparer's own failures by its exit status; any other status is the
// editor's business.
struct PrepFail {
    int status;
    const char* text;
    bool names_dir;
};

const PrepFail kPrepFails[] = {
    {66, "The message directory does not exist: ", true},
    {69, "No editor found: set VISUAL or EDITOR, or install sensible-editor or vi", false},
    {73, "The message directory cannot be written: ", true},
    {74, "No free message number up to 9999 in ", true},
};

void prep_failed(int status, const std::string& dir) {
    for (const PrepFail& f : kPrepFails) {
        if (f.status != status) continue;
        pc_con_puts(f.text);
        if (f.names_dir) pc_con_puts(dir.c_str());
        pc_con_puts("\n  Press any key\n");
        md_flush();
        md_key();
    }
}

// The host directory the message files are in, as the file layer resolves
// cfg.msg_dir.
std::string msg_host_dir() {
    char probe[kFnameCap + 1];
    str_join(probe, sizeof probe, cfg.msg_dir, "MSG1.RDY");
    std::string p = dos_path(probe);
    size_t cut = p.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : p.substr(0, cut);
}

// The preparer is started as the message program would be, with the code
// as its one argument, but directly: its path is never command text.
void run_preparer(const std::string& prep, const char* code) {
    std::string dir = msg_host_dir();
    const char* argv[] = {prep.c_str(), code, nullptr};
    int st = pc_run(argv, {"TALVORN_MSGDIR=" + dir});
    if (st < 0)
        start_failed(errno);
    else
        prep_failed(st, dir);
}

// Copies f to the printer in pieces of at most 99 bytes; 0, 1 read error,
// 2 printer error.
int copy_to_printer(DFile* f) {
    DFile* prn = dos_fopen("PRN", "ab");
    if (!prn) return 2;
    char piece[kPrnPiece];
    int rc = 0;
    while (rc == 0 && dos_fgets(piece, sizeof piece, f)) {
        if (dos_fputs(piece, prn) < 0) rc = 2;
    }
    if (rc == 0 && dos_ferror(f)) rc = 1;
    if (dos_fclose(prn) != 0 && rc == 0) rc = 2;
    return rc;
}

void print_window(WINDOW* w) {
    defs_wn(w, 10, 45, 8, 27, WN_DOUBLE);
    title_wn(w, " Select Msg. Type ", 0);
}

}  // namespace

void msg_list(const char* pattern, const char* title) {
    WINDOW w;
    defs_wn(&w, 8, 30, 10, 45, WN_DOUBLE);
    w.opts |= WN_NOCLR;
    title_wn(&w, title, 0);
    set_wn(&w);
    DirSearch* s = dir_open(pattern, 0);
    DirEnt e;
    int row = 1, col = 0;
    while (dir_next(s, &e) == 0) {
        v_plst(row, kListCols[col], e.name, &w);
        if (++col < static_cast<int>(std::size(kListCols))) continue;
        col = 0;
        if (++row <= kPageRows) continue;
        v_plst(6, 2, "MORE - Press any key to continue.", &w);
        csr_hide();
        md_key();
        cl_wn(&w);
        row = 1;
    }
    dir_close(s);
    v_plst(6, 2, "Listing Completed, press any key", &w);
    csr_hide();
    md_key();
    unset_wn(&w);
    csr_show();
}

void prtmsg() {
    str_fill(g_num, kNumCap, 0);
    str_fill(fname_buf, kFnameCap, 0);
    str_cat(fname_buf, sizeof fname_buf, cfg.msg_dir);
    WINDOW w;
    print_window(&w);
    int item = run_menu(&w, kPrintLines, static_cast<int>(std::size(kPrintLines)), 4, 24);
    if (item == 0) return;
    DFile* f = nullptr;
    if (item >= 3) {
        get_data(10, 35, "Enter File Name:", def_pic('X', 40), GD_FILE, fname_buf);
        f = dos_fopen(fname_buf, item == 3 ? "rt" : "rb");
    } else {
        if (ask_number(10, 55) < 1) return;
        add_msg_name(fname_buf, sizeof fname_buf, item == 1 ? ".RDY" : ".SNT");
        f = dos_fopen(fname_buf, "rb");
    }
    if (!f) {
        kb_flush();
        err_win(kErrFile, 1, cfg.mac_err);
        kb_flush();
        return;
    }
    set_wn(&w);
    v_plst(1, 1, "Printing Now", &w);
    csr_hide();
    int rc = copy_to_printer(f);
    unset_wn(&w);
    dos_fclose(f);
    if (rc == 0) return;
    kb_flush();
    if (rc == 1) err_win(kErrFile, 1, cfg.mac_err);
    if (rc == 2) err_win(kErrPrinter, -1, cfg.mac_err);
    kb_flush();
}

void msg_prep() {
    if (split_on) unset_wn(&tx_wn);
    unset_wn(&rx_wn);
    unset_wn(&fk_wn);
    cls();
    csr_goto(0, 0);
    char code[kCodeLen + 1];
    access_code(code);
    // A message program on PATH is the operator's own choice.
    std::string prep = pc_which("message").empty() ? pc_preparer() : "";
    char cmd[kCodeLen + 16];
    str_join(cmd, sizeof cmd, "message ", code);
    if (!prep.empty())
        run_preparer(prep, code);
    else if (pc_exec(cmd) < 0)
        start_failed(errno);
    set_wn(&fk_wn);
    set_wn(&rx_wn);
    keys_lev1(&fk_wn);
    level = 1;
    if (split_on) set_wn(&tx_wn);
}

void message() {
    WINDOW w;
    defs_wn(&w, 5, 45, 8, 24, WN_DOUBLE);
    w.attr = 0x03;
    title_wn(&w, "Message System", 0);
    char snt[kSntCap + 1];
    for (;;) {
        str_fill(g_num, kNumCap, 0);
        str_fill(fname_buf, kFnameCap, 0);
        str_fill(snt, kSntCap, 0);
        str_cat(fname_buf, sizeof fname_buf, cfg.msg_dir);
        str_cat(snt, sizeof snt, cfg.msg_dir);
        int item = run_menu(&w, kMenuLines, static_cast<int>(std::size(kMenuLines)), 10, 20);
        switch (item) {
            case 1:
                if (ask_number(8, 50) < 1) return;
                send_msg(snt);
                break;
            case 2:
                msg_prep();
                break;
            case 3:
                prtmsg();
                break;
            case 4:
                msg_list("*.RDY", " List of READY Messages ");
                break;
            case 5:
                msg_list("*.SNT", " List of SENT Messages ");
                break;
            default:
                return;
        }
    }
}
