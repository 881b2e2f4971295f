// Start-up: the kits, the about screen, the settings, the port, the screen
// layout, the logs and the start-up macro.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/control.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"
#include "platform/pc/pc.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"

namespace {

constexpr int kRecallWidth = 80;
constexpr int kAboutWaitHund = 400;

// The about screen's lines, each centred on its inside row (26 columns).
constexpr struct {
    int row;
    const char* text;
} kAbout[] = {
    {2, "TALVORN II"},
    {3, "by"},
    {4, "The TALVORN II developers"},
    {5, "Free software; see the"},
    {6, "README for the terms."},
};

void define(WINDOW* w, int row, int rows, int16_t attr, int16_t battr, const char* title) {
    defs_wn(w, row, 0, rows, kCols, WN_SINGLE);
    w->attr = static_cast<uint8_t>(attr);
    w->battr = static_cast<uint8_t>(battr);
    if (title) title_wn(w, title, 0);
}

// A start-up failure after the port is open: the message on DOS standard
// output over the screen, then a key ends the program.
int setup_failed(const char* msg) {
    pc_con_puts(msg);
    md_key();
    return 1;
}

int recall_failed() {
    char msg[80];
    snprintf(msg, sizeof msg, "error #%d in setup of recall window", wn_errno);
    char line[300];
    if (wn_errno == WN_E_NOMEM)
        snprintf(line, sizeof line,
                 "talvorn: not enough memory for a recall buffer of %d lines (the 17th number on "
                 "line 2 of the settings file: make it smaller)",
                 cfg.recall_lines);
    else
        snprintf(line, sizeof line,
                 "talvorn: the recall buffer's size, the 17th number on line 2 of the settings "
                 "file, is %d; it must be 1 or more",
                 cfg.recall_lines);
    pc_exit_note(line);
    return setup_failed(msg);
}

// The system's settings, installed by the package or make install.
const char* g_sysconfdir = "/etc";

// "a, b and c".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// The lines on standard error, once the screen is gone, for a settings
// file that cannot be read or was refused; the program's own messages stay.
void note_no_settings(const char* name, const std::vector<std::string>& places,
                      const std::string& used) {
    char line[1200];
    const char* kind = used.empty() ? nullptr : dos_kind(used.c_str());
    if (kind)
        snprintf(line, sizeof line,
                 "talvorn: %.200s is %s, not a settings file (a settings file is a regular "
                 "file; a port is named as the one argument or with --port: talvorn "
                 "/dev/ttyUSB0)",
                 used.c_str(), kind);
    else if (name)
        snprintf(line, sizeof line,
                 "talvorn: cannot open the settings file %.200s (check the name, or start "
                 "talvorn without one to look for talvorn.ini)",
                 name);
    else if (!used.empty())
        snprintf(line, sizeof line, "talvorn: cannot open the settings file %.200s: %.200s",
                 used.c_str(), dos_errtext());
    else
        snprintf(line, sizeof line,
                 "talvorn: no settings file: looked for %.600s (copy the sample talvorn.ini "
                 "from /usr/share/doc/talvorn to one of them, or name one: talvorn FILE)",
                 listed(places).c_str());
    pc_exit_note(line);
}

void note_refused(const std::string& used, const char* text, const char* advice) {
    // The message is laid out for the DOS screen: one line of it here.
    char fault[80];
    int n = 0;
    for (const char* c = text; *c && n < static_cast<int>(sizeof fault) - 1; ++c) {
        bool blank = *c == ' ' || *c == '\r' || *c == '\n';
        if (!blank || (n > 0 && fault[n - 1] != ' ')) fault[n++] = blank ? ' ' : *c;
    }
    while (n > 0 && fault[n - 1] == ' ') --n;
    fault[n] = '\0';
    char line[400];
    snprintf(line, sizeof line,
             "talvorn: the settings file %.200s was refused: %s (%s; "
             "talvorn.ini.md beside the sample explains each line)",
             used.c_str(), fault, advice);
    pc_exit_note(line);
}

void load_settings(const char* name) {
    std::vector<std::string> places =
        ini_places(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), g_sysconfdir);
    std::string used;
    DFile* f = ini_open(name, places, &used);
    if (!f) {
        note_no_settings(name, places, used);
        com_exit(kExitRefused);
    }
    int lines = read_ini(f);
    dos_fclose(f);
    if (lines < kIniLines) {
        char fault[80];
        snprintf(fault, sizeof fault, "it has %d lines, and %d are needed", lines, kIniLines);
        note_refused(used, fault,
                     "each line is read in its place, so a missing one moves every later one: "
                     "add it back");
        com_exit(kExitRefused);
    }
    char buf[80];
    const char* fault = ini_fault(buf, sizeof buf);
    if (fault) note_refused(used, fault, "correct that value");
    check_ini();
}

// The command line's device and speed go to the port the settings chose.
void wire_port(const CmdLine& args) {
    if (args.device && com_wire(cfg.port, args.device) != 0) {
        char line[300];
        snprintf(line, sizeof line,
                 "talvorn: the device %.40s... is %zu characters long, more than talvorn takes "
                 "(name it through a shorter symbolic link)",
                 args.device, std::strlen(args.device));
        pc_exit_note(line);
        com_exit(kExitRefused);
    }
    if (args.speed) com_speed(cfg.port, args.speed);
}

void logs_on() {
    if (cfg.disk_log == 1) {
        cfg.disk_log = 0;
        disk_lg();
    }
    if (cfg.prt_log == 1) {
        cfg.prt_log = 0;
        prt_lg();
    }
}

}  // namespace

int screen_up() {
    make_windows();
    rc_mf = mf_def(nullptr, cfg.recall_lines, kRecallWidth);
    if (!rc_mf) return recall_failed();
    rc_wn.mf = rc_mf;
    if (set_wn(&rx_wn) == 0) return setup_failed("error in setup of rx window # 0");
    if (set_wn(&fk_wn) == 0) return setup_failed("error in setup of fun window # 0, status");
    keys_lev1(&fk_wn);
    return 0;
}

void ini_set_sysconfdir(const char* dir) {
    g_sysconfdir = dir ? dir : "/etc";
}

std::vector<std::string> ini_places(const char* xdg_config_home, const char* home,
                                    const char* sysconfdir) {
    std::vector<std::string> places = {"talvorn.ini"};
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory
    // rules say.
    if (xdg_config_home && xdg_config_home[0] == '/')
        places.push_back(std::string(xdg_config_home) + "/talvorn/talvorn.ini");
    else if (home && *home)
        places.push_back(std::string(home) + "/.config/talvorn/talvorn.ini");
    if (sysconfdir && *sysconfdir)
        places.push_back(std::string(sysconfdir) + "/talvorn/talvorn.ini");
    return places;
}

DFile* ini_open(const char* name, const std::vector<std::string>& places, std::string* used) {
    used->clear();
    if (name) {
        *used = name;
        DFile* f = dos_fopen(name, "rb");
        if (!f) pc_con_puts("Can not find optional initalization file on default drive");
        return f;
    }
    for (const std::string& place : places) {
        struct stat st;
        if (stat(dos_path(place.c_str()).c_str(), &st) != 0) continue;
        *used = place;
        DFile* f = dos_fopen(place.c_str(), "rb");
        if (f) return f;
        break;
    }
    pc_con_puts("Cannot find 'TALVORN.INI' file on default drive");
    return nullptr;
}

int make_windows() {
    defs_wn(&rc_wn, 0, 0, kRows, kCols, WN_SINGLE);
    rc_wn.attr = static_cast<uint8_t>(cfg.rc_attr);
    rc_wn.battr = static_cast<uint8_t>(cfg.rc_border);
    define(&rx_wn, 0, kMainRows, cfg.rx_attr, cfg.rx_border, " Receive Window One  ");
    rx_wn.opts |= WN_HWCSR;
    defs_wn(&fk_wn, kFkRow, 0, kFkRows, kCols, WN_NOBORDER);
    fk_wn.attr = static_cast<uint8_t>(cfg.fk_attr);
    fk_wn.opts |= WN_NOCLR;
    int shown = set_wn(&fk_wn);
    tx_define();
    return shown;
}

void dis_copy() {
    WINDOW w;
    defs_wn(&w, 5, 25, 14, 30, WN_DOUBLE);
    w.attr = 6;
    w.opts |= WN_MARGIN;
    set_wn(&w);
    for (const auto& line : kAbout) v_plst(line.row, -1, line.text, &w);
    csr_hide();
    alarm(kAlarmBeep);
    // kb_wait takes a Ctrl-Break like any key; it goes back for the main loop.
    if (kb_wait(kAboutWaitHund) == kb_code(0)) kbd_push(0);
    md_flush();
    csr_show();
    unset_wn(&w);
}

void tx_define() {
    // A split row that leaves either window without an inside row would hide
    // what is received or typed; it is held to the rows that work.
    if (cfg.split_row < kSplitMin) cfg.split_row = kSplitMin;
    if (cfg.split_row > kSplitMax) cfg.split_row = kSplitMax;
    define(&tx_wn, cfg.split_row, kMainRows - cfg.split_row, cfg.tx_attr, cfg.tx_border,
           " Transmit Window ");
}

int start_up(const CmdLine& args) {
    init_wfd();
    cls();
    if (!args.quiet) dis_copy();
    load_settings(args.settings);
    wire_port(args);
    disp_set(args.display);
    if (args.log_time) wiring_set_log_time(1);
    prn_select(-1);
    cfg.video_mode = static_cast<int16_t>(rd_mode());
    if (cfg.video_mode == 7) cfg.hilite_attr = 3;
    if (port_ctl(kPortOpen) == 1) return 1;
    term_reset();
    if (screen_up() != 0) return 1;
    logs_on();
    md_flush();
    find_mac(kMacStart);
    play_mac(0);
    return 0;
}
