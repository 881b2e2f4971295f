// The machine's wiring: TALVORN_* variables with their defaults.
#include <cstdlib>
#include <cstring>

#include "platform/pc/pc.h"

namespace {

struct Wire {
    const char* name;
    const char* fallback;
};

constexpr Wire kWiring[] = {
    {"TALVORN_COM1", "/dev/ttyS0"},
    {"TALVORN_COM2", "/dev/ttyS1"},
    {"TALVORN_PRN", "talvorn.prn"},
    {"TALVORN_SOUND", "bell"},
    {"TALVORN_MSGCODE", "000000"},
    // Empty: the comm kit takes /run/lock, else /var/lock.
    {"TALVORN_LOCKDIR", ""},
    // Empty: the disk log's lines are not stamped.
    {"TALVORN_LOG_TIME", ""},
};

// Owned by the wiring: the command line's say on the log's stamps, -1 when
// it has none.
int g_log_time = -1;

}  // namespace

std::string wiring_get(const char* name) {
    if (!name) return "";
    for (const Wire& w : kWiring) {
        if (std::strcmp(w.name, name) != 0) continue;
        const char* v = std::getenv(name);
        return v && *v ? v : w.fallback;
    }
    return "";
}

bool wiring_log_time() {
    if (g_log_time >= 0) return g_log_time != 0;
    std::string v = wiring_get("TALVORN_LOG_TIME");
    return !v.empty() && v != "0";
}

void wiring_set_log_time(int on) {
    g_log_time = on < 0 ? -1 : on != 0;
}
