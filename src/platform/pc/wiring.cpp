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
};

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
