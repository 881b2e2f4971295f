// The BIOS tick counter (int 1Ah), the monotonic ms clock and the DOS local clock.
//
// The emulated wall clock is the real one read once at pc_start, run on by
// the monotonic clock, so stepping the system clock never makes it jump.
// Every reading of the machine's time comes through clock_ns, which a test
// may switch to virtual time that only the sleeps move.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr int64_t kUsPerSec = 1000000;
constexpr int64_t kSecPerDay = 86400;
constexpr int64_t kTimerHz = 1193180;      // the timer's input clock
constexpr int64_t kTicksPerCount = 65536;  // one tick per full count of channel 0
constexpr uint32_t kTicksPerDay = 0x1800B0;

// Owned by the clock: where the emulated wall clock stands.
struct ClockState {
    int64_t mono_start_ns;  // clock_ns reading at pc_start
    int64_t wall_start_us;  // real time (UTC) at pc_start
    int64_t shift_us;       // pc_set_local_time's correction
    int64_t last_day;       // local day seen by the last int 1Ah 00h
} g_clk = {0, 0, 0, 0};

// Virtual time: set and moved by the main thread; atomic, as any thread
// may read the clock. virt_ns is the monotonic reading it stands at.
std::atomic<bool> g_virtual{false};
std::atomic<int64_t> g_virt_ns{0};

int64_t real_clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t real_us() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kUsPerSec + ts.tv_nsec / 1000;
}

int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int64_t emu_utc_us() {
    if (g_clk.mono_start_ns == 0) clock_reset();
    return g_clk.wall_start_us + (clock_ns() - g_clk.mono_start_ns) / 1000 + g_clk.shift_us;
}

// The local broken-down time of UTC microseconds us, with the local day
// number and the microseconds since local midnight.
struct LocalNow {
    tm fields;
    int64_t day;
    int64_t tod_us;
    int hundredths;
    int millis;
};

LocalNow local_now() {
    int64_t us = emu_utc_us();
    time_t secs = static_cast<time_t>(floor_div(us, kUsPerSec));
    int64_t frac = us - static_cast<int64_t>(secs) * kUsPerSec;
    LocalNow n{};
    localtime_r(&secs, &n.fields);
    int64_t local = static_cast<int64_t>(secs) + n.fields.tm_gmtoff;
    n.day = floor_div(local, kSecPerDay);
    n.tod_us = (local - n.day * kSecPerDay) * kUsPerSec + frac;
    n.hundredths = static_cast<int>(frac / 10000);
    n.millis = static_cast<int>(frac / 1000);
    return n;
}

void c_read_ticks(Regs& r, uint16_t&) {
    LocalNow n = local_now();
    uint32_t t = pc_ticks();
    reg_setlo(r.ax, n.day != g_clk.last_day ? 1 : 0);
    g_clk.last_day = n.day;
    r.cx = static_cast<uint16_t>(t >> 16);
    r.dx = static_cast<uint16_t>(t & 0xFFFF);
}

constexpr FnEntry kClockFns[] = {
    {0x00, c_read_ticks},
};

void d_get_date(Regs& r, uint16_t&) {
    LocalNow n = local_now();
    r.cx = static_cast<uint16_t>(n.fields.tm_year + 1900);
    reg_sethi(r.dx, static_cast<uint8_t>(n.fields.tm_mon + 1));
    reg_setlo(r.dx, static_cast<uint8_t>(n.fields.tm_mday));
    reg_setlo(r.ax, static_cast<uint8_t>(n.fields.tm_wday));
}

void d_get_time(Regs& r, uint16_t&) {
    LocalNow n = local_now();
    reg_sethi(r.cx, static_cast<uint8_t>(n.fields.tm_hour));
    reg_setlo(r.cx, static_cast<uint8_t>(n.fields.tm_min));
    reg_sethi(r.dx, static_cast<uint8_t>(n.fields.tm_sec));
    reg_setlo(r.dx, static_cast<uint8_t>(n.hundredths));
}

constexpr FnEntry kDosClockFns[] = {
    {0x2A, d_get_date},
    {0x2C, d_get_time},
};

}  // namespace

int64_t clock_ns() {
    if (g_virtual.load(std::memory_order_relaxed)) return g_virt_ns.load(std::memory_order_relaxed);
    return real_clock_ns();
}

bool clock_virtual() {
    return g_virtual.load(std::memory_order_relaxed);
}

void clock_advance(int64_t ns) {
    if (clock_virtual() && ns > 0) g_virt_ns.fetch_add(ns, std::memory_order_relaxed);
}

// Either way the clock reads on from where it stood: the real clock's
// origin moves by the time that passed (or did not) meanwhile.
void pc_clock_virtual(bool on) {
    if (on == clock_virtual()) return;
    int64_t real = real_clock_ns();
    if (on) {
        g_virt_ns.store(real, std::memory_order_relaxed);
    } else {
        g_clk.mono_start_ns += real - g_virt_ns.load(std::memory_order_relaxed);
    }
    g_virtual.store(on, std::memory_order_relaxed);
}

void clock_reset() {
    g_clk.mono_start_ns = clock_ns();
    g_clk.wall_start_us = real_us();
    g_clk.shift_us = 0;
    g_clk.last_day = local_now().day;
}

int64_t pc_ms() {
    if (g_clk.mono_start_ns == 0) clock_reset();
    return (clock_ns() - g_clk.mono_start_ns) / 1000000;
}

// The counter wraps at 1800B0h, a little before the true day's end.
uint32_t pc_ticks() {
    int64_t t = local_now().tod_us * kTimerHz / (kTicksPerCount * kUsPerSec);
    return static_cast<uint32_t>(std::min<int64_t>(t, kTicksPerDay - 1));
}

namespace {

LocalTime local_time_of(const LocalNow& n) {
    return LocalTime{
        n.fields.tm_year + 1900, n.fields.tm_mon + 1, n.fields.tm_mday, n.fields.tm_hour,
        n.fields.tm_min,         n.fields.tm_sec,     n.hundredths};
}

}  // namespace

LocalTime pc_local_time() {
    return local_time_of(local_now());
}

LocalTime pc_local_ms(int* ms) {
    LocalNow n = local_now();
    if (ms) *ms = n.millis;
    return local_time_of(n);
}

namespace {

// The local fields of t for mktime, summer time left to it.
tm tm_of(const LocalTime& t) {
    tm f{};
    f.tm_year = t.year - 1900;
    f.tm_mon = t.month - 1;
    f.tm_mday = t.day;
    f.tm_hour = t.hour;
    f.tm_min = t.minute;
    f.tm_sec = t.second;
    f.tm_isdst = -1;
    return f;
}

}  // namespace

void pc_set_local_time(const LocalTime& t) {
    tm want = tm_of(t);
    int64_t target = static_cast<int64_t>(mktime(&want)) * kUsPerSec + t.hundredths * 10000;
    g_clk.shift_us += target - emu_utc_us();
    g_clk.last_day = local_now().day;
}

void pc_zone_name(const LocalTime& t, char* buf, int cap) {
    if (cap <= 0) return;
    tm local = tm_of(t);
    time_t at = mktime(&local);  // reads TZ afresh, as tzset does
    tm found{};
    const char* name = at != static_cast<time_t>(-1) && localtime_r(&at, &found) && found.tm_zone
                           ? found.tm_zone
                           : "";
    snprintf(buf, static_cast<size_t>(cap), "%s", name);
}

void bios_clock(Regs& r, uint16_t& flags) {
    int_dispatch(kClockFns, r, flags);
}

FnTable dos_clock_fns() {
    return {kDosClockFns, std::size(kDosClockFns)};
}
