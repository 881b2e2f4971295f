// The command line: GNU-style options and the one argument, a settings file
// or the device of the port the settings select.
#include <getopt.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/control.h"
#include "lineio/lineio.h"
#include "platform/comm/comm.h"

namespace {

constexpr const char kShort[] = ":p:b:qlhV";

// Long options without a letter.
enum { kOptAnsi = 256, kOptUtf8, kOptHex, kOptLogTime };

const option kLong[] = {
    {"port", required_argument, nullptr, 'p'},
    {"speed", required_argument, nullptr, 'b'},
    {"quiet", no_argument, nullptr, 'q'},
    {"ansi", no_argument, nullptr, kOptAnsi},
    {"utf8", no_argument, nullptr, kOptUtf8},
    {"hex", no_argument, nullptr, kOptHex},
    {"log-time", no_argument, nullptr, kOptLogTime},
    {"list", no_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

constexpr const char kSeeHelp[] = "(talvorn --help lists them)";

__attribute__((format(printf, 2, 3))) CmdLine refused(CmdLine c, const char* fmt, ...) {
    c.action = CmdLine::kRefused;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(c.error, sizeof c.error, fmt, ap);
    va_end(ap);
    return c;
}

bool has_prefix(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool is_long(const char* arg) {
    return arg && has_prefix(arg, "--");
}

// The option getopt_long refused, as it was written: "--name" without its
// "=value" (arg, the element it came from), or "-x" (opt, 0 for a long one).
std::string written(const char* arg, int opt) {
    if (opt != 0 && !is_long(arg)) return std::string("-") + static_cast<char>(opt);
    std::string s = arg ? arg : "";
    size_t eq = s.find('=');
    return eq == std::string::npos ? s : s.substr(0, eq);
}

// PATH@SPEED, as the wiring takes it: digits after the last '@'.
bool speed_suffix(const char* s) {
    const char* at = std::strrchr(s, '@');
    return at && at != s && at[1] != '\0' &&
           std::strspn(at + 1, "0123456789") == std::strlen(at + 1);
}

// What other serial terminals take as their argument is the port's device;
// a regular file, or anything else (missing, a FIFO, a directory), is the
// settings file, refused later when it cannot be read.
bool names_device(const char* arg) {
    struct stat st;
    if (stat(arg, &st) == 0) return S_ISCHR(st.st_mode);
    return has_prefix(arg, "pty:") || has_prefix(arg, "socket://") ||
           has_prefix(arg, "rfc2217://") || speed_suffix(arg);
}

bool parse_speed(const char* s, long* bps) {
    if (!s || std::strspn(s, "0123456789") != std::strlen(s) || std::strlen(s) > 7 || !*s)
        return false;
    *bps = std::strtol(s, nullptr, 10);
    return *bps >= kComMinBps && *bps <= kComMaxBps;
}

struct DisplayWord {
    const char* word;
    int mode;
};
constexpr DisplayWord kDisplayWords[] = {
    {"ansi", kDispAnsi}, {"utf8", kDispUtf8}, {"hex", kDispHex}};

// The modes of a TALVORN_DISPLAY value (words separated by commas, empty
// words ignored), or -1 with bad set to the first unknown word.
int display_modes(const char* v, std::string* bad) {
    int modes = 0;
    std::string s = v;
    for (size_t at = 0; at <= s.size();) {
        size_t end = s.find(',', at);
        if (end == std::string::npos) end = s.size();
        std::string w = s.substr(at, end - at);
        at = end + 1;
        if (w.empty()) continue;
        int found = -1;
        for (const DisplayWord& d : kDisplayWords)
            if (w == d.word) found = d.mode;
        if (found < 0) {
            *bad = w;
            return -1;
        }
        modes |= found;
    }
    return modes;
}

}  // namespace

CmdLine cmdline_parse(int argc, char** argv) {
    CmdLine c;
    const char* quiet = std::getenv("TALVORN_QUIET");
    c.quiet = quiet && *quiet && std::strcmp(quiet, "0") != 0;
    if (const char* display = std::getenv("TALVORN_DISPLAY")) {
        std::string bad;
        c.display = display_modes(display, &bad);
        if (c.display < 0)
            return refused(c,
                           "talvorn: TALVORN_DISPLAY names \"%.60s\", which is no display mode "
                           "(the words known: ansi, utf8, hex, joined by commas as ansi,utf8)",
                           bad.c_str());
    }
    // The parse is started afresh each time (optind 0), and the messages are
    // the program's own.
    optind = 0;
    opterr = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, kShort, kLong, nullptr)) != -1) {
        switch (opt) {
            case 'p':
                if (!*optarg) return refused(c, "talvorn: --port needs a device %s", kSeeHelp);
                c.device = optarg;
                break;
            case 'b':
                if (!parse_speed(optarg, &c.speed))
                    return refused(c,
                                   "talvorn: --speed %s is not a line speed (a number from 50 to "
                                   "4000000, as %s)",
                                   optarg, "--speed 115200");
                break;
            case 'q':
                c.quiet = true;
                break;
            case kOptAnsi:
                c.display |= kDispAnsi;
                break;
            case kOptUtf8:
                c.display |= kDispUtf8;
                break;
            case kOptHex:
                c.display |= kDispHex;
                break;
            case kOptLogTime:
                c.log_time = true;
                break;
            case 'l':
                c.action = CmdLine::kList;
                return c;
            case 'h':
                c.action = CmdLine::kHelp;
                return c;
            case 'V':
                c.action = CmdLine::kVersion;
                return c;
            case ':':
                return refused(c, "talvorn: option %s needs a value %s",
                               written(argv[optind - 1], optopt).c_str(), kSeeHelp);
            default:
                // A known long option given a value it does not take.
                if (optopt != 0 && is_long(argv[optind - 1]))
                    return refused(c, "talvorn: option %s takes no value %s",
                                   written(argv[optind - 1], optopt).c_str(), kSeeHelp);
                return refused(c, "talvorn: unknown option %s %s",
                               written(optopt ? nullptr : argv[optind - 1], optopt).c_str(),
                               kSeeHelp);
        }
    }
    // The hex view shows the bytes themselves: decoding them as well would
    // mean nothing, so the mix is refused, wherever its words came from.
    if ((c.display & kDispHex) && c.display != kDispHex)
        return refused(c,
                       "talvorn: the hex display does not combine with ansi or utf8 (choose "
                       "--hex alone, or leave it out; TALVORN_DISPLAY counts as well)");
    // Two or more arguments are ignored, as they always were: talvorn.ini.
    if (argc - optind != 1) return c;
    const char* arg = argv[optind];
    if (!names_device(arg)) {
        c.settings = arg;
        return c;
    }
    if (c.device)
        return refused(c, "talvorn: two devices given, %s and --port %s (name one)", arg, c.device);
    c.device = arg;
    return c;
}
