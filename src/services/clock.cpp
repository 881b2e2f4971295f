// The clock as a count of seconds, broken-down dates and the date/time
// template formatter.
#include <algorithm>
#include <cctype>

#include "services/services.h"

// Minutes by which local time trails the second count: clk_make adds them and split takes them
// off. With 300, local midnight on 1 January 1970 is the count 18000.
int16_t clk_zone = 300;
int16_t clk_hund = 0;

namespace {

constexpr int32_t kCycle = 126230400;  // 1461 days: four years from 1970
constexpr int kFmtMax = 31999;

// Indexed by month from 1. Entry 13 is the length of the whole year, which split uses to step from
// year to year.
constexpr int kDaysBefore[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
const char* const kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

// Without a century rule this holds only from 1901 to 2099, where the one century year, 2000, is a
// leap year. clk_make's limits on the year stay inside that span.
bool leap(int year) {
    return year % 4 == 0;
}

int days_before(int month, int year) {
    return kDaysBefore[month] + (month >= 3 && leap(year) ? 1 : 0);
}

Regs dos_call(uint16_t ax) {
    Regs r{};
    r.ax = ax;
    sys_dos(&r);
    return r;
}

struct Fields {
    int year, month, day, hour, minute, second, wday;
};

// Rounds down where plain division rounds toward zero, so second -1 falls on day -1, not day 0.
int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

Fields split(time_v t) {
    int64_t s = int64_t{t} - int64_t{clk_zone} * 60;
    Fields f{};
    // Day 0 was a Thursday, hence the 4. Adding 7 before the second remainder keeps early dates in
    // 0..6: day -5 gives -1, then 6, a Saturday.
    f.wday = static_cast<int>(((floor_div(s, 86400) + 4) % 7 + 7) % 7);
    f.year = static_cast<int>(1970 + 4 * (s / kCycle));
    s %= kCycle;
    // The division above rounded toward zero, so a time before 1970 leaves a negative remainder.
    // It moves into the cycle before: -1 becomes the last second of 1966 to 1969.
    if (s < 0) {
        s += kCycle;
        f.year -= 4;
    }
    f.second = static_cast<int>(s % 60);
    s /= 60;
    f.minute = static_cast<int>(s % 60);
    s /= 60;
    f.hour = static_cast<int>(s % 24);
    int d = static_cast<int>(s / 24);
    // d counts days from the start of the cycle, 0 to 1460. Day 789 loses 365 twice and leaves 59
    // in 1972; March starts at 60 there, so the result is 29 February.
    while (d >= days_before(13, f.year)) {
        d -= days_before(13, f.year);
        ++f.year;
    }
    f.month = 12;
    while (f.month > 1 && days_before(f.month, f.year) > d) --f.month;
    f.day = d - days_before(f.month, f.year) + 1;
    return f;
}

}  // namespace

// A year or month out of range is replaced on its own, by 1970 or January. Day and time are not
// checked but carry over: 32 January comes out as 1 February.
time_v clk_make(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1902 || year > 2037) year = 1970;
    if (month < 1 || month > 12) month = 1;
    // The term (year - 1) / 4 - 492 counts the leap days since 1970: 0 for 1970 to 1972, 1 for
    // 1973, and -17 for 1902.
    int64_t days =
        365LL * (year - 1970) + (year - 1) / 4 - 492 + days_before(month, year) + (day - 1);
    int64_t t = ((days * 24 + hour) * 60 + minute + clk_zone) * 60 + second;
    return static_cast<time_v>(static_cast<uint32_t>(t));
}

time_v clk_now() {
    Regs date = dos_call(0x2A00);
    Regs time = dos_call(0x2C00);
    // The date may have turned between the two readings; pair the time with
    // the date that was current when it was read.
    Regs again = dos_call(0x2A00);
    // Without the second time reading, a time just after midnight could be joined to the day
    // before, a whole day too early.
    if (again.cx != date.cx || again.dx != date.dx) {
        date = again;
        time = dos_call(0x2C00);
    }
    clk_hund = reg_lo(time.dx);
    return clk_make(date.cx, reg_hi(date.dx), reg_lo(date.dx), reg_hi(time.cx), reg_lo(time.cx),
                    reg_hi(time.dx));
}

// A null pointer skips that field, so callers can ask for just the parts they need.
void clk_split(time_v t, int16_t* year, int16_t* month, int16_t* day, int16_t* hour,
               int16_t* minute, int16_t* second) {
    Fields f = split(t);
    if (year) *year = static_cast<int16_t>(f.year);
    if (month) *month = static_cast<int16_t>(f.month);
    if (day) *day = static_cast<int16_t>(f.day);
    if (hour) *hour = static_cast<int16_t>(f.hour);
    if (minute) *minute = static_cast<int16_t>(f.minute);
    if (second) *second = static_cast<int16_t>(f.second);
}

namespace {

// n never passes room, and room leaves out the terminator, so clk_fmt can still write buf[n] when
// the output is full.
struct Out {
    char* buf;
    int room;  // most characters before the terminator
    int n;
};

void put(Out& o, char c) {
    if (o.n < o.room) o.buf[o.n++] = c;
}

bool full(const Out& o) {
    return o.n >= o.room;
}

// Seconds are ignored: 12:00:59 is still Noon, and 12:01 is PM.
const char* day_part(const Fields& f) {
    if (f.hour == 0 && f.minute == 0) return "Midnight";
    if (f.hour < 12) return "AM";
    if (f.hour == 12 && f.minute == 0) return "Noon";
    return "PM";
}

// Hour 0 stays 0, so half past midnight shows as 0:30, not 12:30.
int hour12(int hour) {
    return hour > 12 ? hour - 12 : hour;
}

// The time value keeps its fixed offset, which cancels out; the name is the
// machine's own zone at the local time shown.
void zone_name(const Fields& f, char* txt, int cap) {
    pc_zone_name(LocalTime{f.year, f.month, f.day, f.hour, f.minute, f.second, 0}, txt, cap);
}

void num(char* txt, int cap, int v) {
    ltos(txt, cap, v, 10);
}

// The text of one conversion; an unknown letter stands for itself after "%".
void conversion(char letter, const Fields& f, char* txt, int cap) {
    switch (std::toupper(static_cast<unsigned char>(letter))) {
        case 'C':
            return num(txt, cap, f.year);
        case 'Y':
            // Years from 2000 count from 2000, earlier ones from 1900. The number has no leading
            // zero: 2005 gives 5 unless the directive pads it, as %02Y does.
            return num(txt, cap, f.year - (f.year >= 2000 ? 2000 : 1900));
        case 'O':
            return num(txt, cap, f.month);
        case 'D':
            return num(txt, cap, f.day);
        case 'T':
            return num(txt, cap, f.hour);
        case 'H':
            return num(txt, cap, hour12(f.hour));
        case 'I':
            return num(txt, cap, f.minute);
        case 'S':
            return num(txt, cap, f.second);
        case 'M':
            str_join(txt, cap, kMonths[f.month - 1], "");
            return;
        case 'W':
            str_join(txt, cap, kWeekdays[f.wday], "");
            return;
        case 'Z':
            return zone_name(f, txt, cap);
        case 'P':
            str_join(txt, cap, day_part(f), "");
            return;
        default:
            txt[0] = '%';
            txt[1] = letter;
            txt[2] = '\0';
            return;
    }
}

struct Directive {
    char justify;  // 'r', 'l' or 'c'
    char pad;
    int width;
    char letter;
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Parses the directive after "%"; returns the character after it, or null
// when the template ends inside it.
const char* parse(const char* p, Directive* d) {
    // The parts are taken in a fixed order: justification, one blank or plus that has no effect, a
    // zero for padding, width, a precision, then the letter.
    d->justify = *p == '-' ? 'l' : *p == '|' ? 'c' : 'r';
    if (d->justify != 'r') ++p;
    if (*p == ' ' || *p == '+') ++p;
    d->pad = ' ';
    if (*p == '0') {
        d->pad = '0';
        ++p;
    }
    d->width = 0;
    // Holding the width at kFmtMax + 1 keeps a long run of digits from overflowing the int.
    for (; is_digit(*p); ++p) d->width = std::min(d->width * 10 + (*p - '0'), kFmtMax + 1);
    if (*p == '.')
        for (++p; is_digit(*p); ++p) {
        }
    if (!*p) return nullptr;
    d->letter = *p;
    return p + 1;
}

// A width both pads and cuts: width 3 turns September into Sep. Centred text with an odd fill gets
// the extra pad after it, so a fill of 5 splits into 2 and 3.
void field(Out& o, const Directive& d, const char* txt) {
    int len = str_len(txt);
    if (d.width <= 0) {
        for (int i = 0; i < len && !full(o); ++i) put(o, txt[i]);
        return;
    }
    len = std::min(len, d.width);
    int fill = d.width - len;
    int before = d.justify == 'r' ? fill : d.justify == 'c' ? fill / 2 : 0;
    for (int i = 0; i < before && !full(o); ++i) put(o, d.pad);
    for (int i = 0; i < len && !full(o); ++i) put(o, txt[i]);
    for (int i = before; i < fill && !full(o); ++i) put(o, d.pad);
}

}  // namespace

char* clk_fmt(char* buf, int cap, const char* tmpl, time_v t) {
    if (cap <= 0) return buf;
    Out o{buf, std::min(cap - 1, kFmtMax), 0};
    Fields f = split(t);
    const char* p = tmpl;
    while (*p && !full(o)) {
        if (*p != '%') {
            put(o, *p++);
            continue;
        }
        Directive d;
        p = parse(p + 1, &d);
        // A directive cut off by the template's end adds nothing; the text before it stays and is
        // terminated below.
        if (!p) break;
        char txt[16];
        conversion(d.letter, f, txt, sizeof txt);
        field(o, d, txt);
    }
    buf[o.n] = '\0';
    return buf;
}
