/*
 * Checks three things: the conversion between local calendar fields and a count of seconds, the
 * reading of the emulated DOS clock, and the template formatter that turns a count into text.
 * Small helpers wrap the clk_ calls, so the tests compare whole strings and a failure shows the
 * full date or output. The calendar is expected to stay five hours behind UTC whatever TZ says;
 * the environment matters just for the zone name, so the tests that print it set TZ around
 * themselves. The clock tests set the process-wide emulated time first and then allow for it
 * running on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "env_wired.h"
#include "services/services.h"

namespace {

// Fields in brace-list order, with the full year and the month counted from 1; utc_oracle converts
// both to what std::tm wants.
struct Ymdhms {
    int y, mo, d, h, mi, s;
};

// clk_split writes 16-bit fields through pointers; they are widened to int here so that the
// arithmetic and printing need no casts.
Ymdhms split(time_v t) {
    int16_t f[6];
    clk_split(t, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

std::string text(const Ymdhms& v) {
    char buf[64];  // room for six 16-bit fields of any value
    // Zero padding gives each part a fixed place, which the midnight test relies on when it keeps
    // the first 16 characters, up to the minutes.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v.y, v.mo, v.d, v.h, v.mi, v.s);
    return buf;
}

// The same moment by the C library: local fields are five hours behind UTC.
time_v utc_oracle(const Ymdhms& v) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so February 1988 becomes 88 and 1.
    tm.tm_year = v.y - 1900;
    tm.tm_mon = v.mo - 1;
    tm.tm_mday = v.d;
    tm.tm_hour = v.h;
    tm.tm_min = v.mi;
    tm.tm_sec = v.s;
    // timegm takes the fields as UTC and ignores TZ, so the oracle does not depend on the
    // machine's zone. Adding 300 minutes turns local into UTC: 19:00 on the last day of 1969 gives
    // -18000 + 18000 = 0.
    return static_cast<time_v>(timegm(&tm) + 300 * 60);
}

// Copies the result into a string before buf goes away. Output is cut at 255 characters, so tests
// of longer output must call clk_fmt with a buffer of their own.
std::string fmt(const char* tmpl, time_v t) {
    char buf[256];
    return clk_fmt(buf, sizeof buf, tmpl, t);
}

time_v at(int y, int mo, int d, int h, int mi, int s) {
    return clk_make(y, mo, d, h, mi, s);
}

TEST(Calendar, LocalFieldsRoundTripAndMatchTheCLibrary) {
    // Leap days and the days after them, year ends, moments on both sides of zero, and the first
    // and last years that clk_make accepts.
    const Ymdhms dates[] = {
        {1988, 2, 29, 12, 0, 0},  {1988, 3, 1, 0, 0, 0},      {1988, 12, 31, 23, 59, 59},
        {2000, 2, 29, 6, 30, 0},  {2000, 3, 1, 0, 0, 0},      {2000, 12, 31, 23, 59, 59},
        {1970, 1, 1, 0, 0, 0},    {1969, 12, 31, 19, 0, 0},   {1902, 1, 1, 0, 0, 0},
        {1904, 2, 29, 1, 2, 3},   {1965, 7, 4, 8, 9, 10},     {2037, 12, 31, 23, 59, 59},
        {2024, 2, 29, 23, 30, 0}, {1999, 12, 31, 23, 59, 59}, {1980, 1, 1, 0, 0, 0},
    };
    for (const Ymdhms& v : dates) {
        time_v t = at(v.y, v.mo, v.d, v.h, v.mi, v.s);
        EXPECT_EQ(t, utc_oracle(v)) << text(v);
        EXPECT_EQ(text(split(t)), text(v));
    }
}

TEST(Calendar, TimeZeroIsTheEveningBefore) {
    EXPECT_EQ(text(split(0)), "1969-12-31 19:00:00");
    EXPECT_EQ(at(1969, 12, 31, 19, 0, 0), 0);
}

// Only the year is replaced when it lies outside 1902 to 2037; month, day and time are kept. The
// last check steps one second below the earliest accepted moment and still agrees with the oracle,
// so the count itself does not stop there.
TEST(Calendar, YearsOutsideTheRangeBecome1970) {
    EXPECT_EQ(at(1901, 6, 15, 10, 20, 30), at(1970, 6, 15, 10, 20, 30));
    EXPECT_EQ(at(2038, 1, 2, 3, 4, 5), at(1970, 1, 2, 3, 4, 5));
    EXPECT_EQ(at(1902, 1, 1, 0, 0, 0) - 1, utc_oracle({1901, 12, 31, 23, 59, 59}));
}

// A caller may ask for just the fields it needs. The last call passes no pointer at all and has
// only to return.
TEST(Calendar, NullFieldsAreSkipped) {
    int16_t year = -1, minute = -1;
    clk_split(at(1988, 3, 5, 14, 7, 9), &year, nullptr, nullptr, nullptr, &minute, nullptr);
    EXPECT_EQ(year, 1988);
    EXPECT_EQ(minute, 7);
    clk_split(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(Clock, ReadsTheDosDateAndTime) {
    struct Case {
        LocalTime set;
        const char* want;
    } cases[] = {
        {{1988, 2, 29, 10, 20, 30, 0}, "1988-02-29 10:20:30"},
        {{1988, 3, 1, 0, 0, 0, 0}, "1988-03-01 00:00:00"},
        {{2000, 2, 29, 23, 59, 0, 0}, "2000-02-29 23:59:00"},
    };
    for (const Case& c : cases) {
        pc_set_local_time(c.set);
        time_v t = clk_now();
        // If the clock was set to second 30 and is read at 31, taking one second off restores the
        // expected text. A delay of two seconds would still fail.
        Ymdhms got = split(t);
        // The clock runs on after it is set; allow a second.
        if (got.s != c.set.second) --t;
        EXPECT_EQ(text(split(t)), c.want);
    }
}

TEST(Clock, KeepsTheHundredthsOfTheLastReading) {
    pc_set_local_time({1995, 6, 1, 12, 0, 0, 40});
    // Called for its side effect: the reading leaves its hundredths in clk_hund. The upper bound
    // of 60 gives the machine 200 ms between setting and reading.
    clk_now();
    EXPECT_GE(clk_hund, 40);
    EXPECT_LE(clk_hund, 60);
}

// Readings taken while the date turns must never go back by a day. The turn
// is crossed many times so that a reading split across it is caught. Each
// round reads on until it has seen the new day and 25 ms have passed: a busy
// machine may stop the process between two readings for longer than that.
// No reading may be ahead of the time that really passed.
TEST(Clock, MidnightReadingsNeverGoBack) {
    for (int round = 0; round < 15; ++round) {
        // Taken before the clock is set, so the elapsed time used in the upper bound below is
        // never too short.
        int64_t set_at = pc_ms();
        // Hundredth 99 leaves about 10 ms before the date turns, so the readings start on the old
        // day.
        pc_set_local_time({1999, 12, 31, 23, 59, 59, 99});
        time_v start = at(1999, 12, 31, 23, 59, 59);
        time_v last = clk_now();
        int64_t end = pc_ms() + 25;
        // A clock that never reaches the new day ends the loop after ten seconds and fails the
        // check below instead of hanging the test.
        int64_t limit = pc_ms() + 10000;
        while ((pc_ms() < end || last <= start) && pc_ms() < limit) {
            time_v now = clk_now();
            // A reading that joined the old date to the new time of 00:00:00 would fall 86399
            // seconds below start and be caught here.
            ASSERT_GE(now, last) << "round " << round;
            // The clock starts 990 ms into its second, so after 1500 ms it may have moved on by 2:
            // the 1 for the turn plus 1500 / 1000 = 1.
            ASSERT_LE(now, start + 1 + (pc_ms() - set_at) / 1000);
            last = now;
        }
        // The new day's first second, or a later one when the machine stalled.
        EXPECT_GT(last, start) << "round " << round;
        EXPECT_EQ(text(split(last)).substr(0, 16), "2000-01-01 00:00") << "round " << round;
    }
}

// TZ for one test; the C library reads it again.
struct ZoneWired : EnvWired {
    explicit ZoneWired(const char* zone) : EnvWired("TZ", zone) { tzset(); }
    // The variable is put back here, not left to the base class, because this body runs before the
    // base destructor: tzset() has to follow the restoring, or the C library would keep the test's
    // zone.
    ~ZoneWired() {
        set(had ? before.c_str() : nullptr);
        tzset();
    }
};

// Widths both pad and cut: "%3W" gives "Sat" and "%2C" gives "19". Centring puts the odd space on
// the right, so "March" in 8 has one before and two after. Signs and precision change nothing, an
// unknown letter is printed with its percent sign and padded like a value, and a directive broken
// off by the end of the template vanishes.
TEST(Template, ExamplesForAFixedMoment) {
    ZoneWired zone("America/New_York");
    time_v t = at(1988, 3, 5, 14, 7, 9);
    struct Case {
        const char* tmpl;
        const char* want;
    } cases[] = {
        {"%D-%O-%Y", "5-3-88"},
        {"%02T:%02I", "14:07"},
        {"%H %P", "2 PM"},
        {"%3W", "Sat"},
        {"%-10M|", "March     |"},
        {"%|9M", "  March  "},
        {"%C", "1988"},
        {"%S", "9"},
        {"%Z", "EST"},
        {"%W, %M %D", "Saturday, March 5"},
        {"%d.%o.%c %t:%i:%s", "5.3.1988 14:7:9"},
        {"%m%w%z%p%h", "MarchSaturdayESTPM2"},
        {"%Q", "%Q"},
        {"%q", "%q"},
        {"%%", "%%"},
        {"100%%D", "100%%D"},
        {"no directives", "no directives"},
        {"", ""},
        {"%+5.2D", "    5"},
        {"% 3O", "  3"},
        {"%-05D", "50000"},
        {"%05C", "01988"},
        {"%|8M", " March  "},
        {"%|10W", " Saturday "},
        {"%|6W", "Saturd"},
        {"%2C", "19"},
        {"%-3M!", "Mar!"},
        {"%0D", "5"},
        {"%.3M", "March"},
        {"%-|3D", "%|3D"},
        {"ab%", "ab"},
        {"ab%-0", "ab"},
        {"ab%-012.", "ab"},
        {"%4Q", "  %Q"},
    };
    // The quotes in the message make blank or empty templates visible.
    for (const Case& c : cases) EXPECT_EQ(fmt(c.tmpl, t), c.want) << '\'' << c.tmpl << '\'';
}

// The zone letter names the machine's zone as it stands at the local time
// the stamp shows: summer time gives the summer name.
TEST(Template, ZoneIsTheMachinesAtTheTimeShown) {
    struct Case {
        const char* tz;
        Ymdhms when;
        const char* want;
    } cases[] = {
        {"UTC", {2024, 1, 15, 12, 0, 0}, "UTC"},
        {"UTC", {2024, 7, 15, 12, 0, 0}, "UTC"},
        {"Europe/Berlin", {2024, 1, 15, 12, 0, 0}, "CET"},
        {"Europe/Berlin", {2024, 7, 15, 12, 0, 0}, "CEST"},
        {"Europe/Berlin", {2024, 3, 31, 1, 59, 59}, "CET"},  // the hour before the change
        {"Europe/Berlin", {2024, 3, 31, 3, 0, 0}, "CEST"},   // the hour after it
        {"America/New_York", {2024, 1, 15, 12, 0, 0}, "EST"},
        {"America/New_York", {2024, 7, 15, 12, 0, 0}, "EDT"},
        {"America/New_York", {1988, 3, 5, 14, 7, 9}, "EST"},
        {"Asia/Tokyo", {2024, 1, 15, 12, 0, 0}, "JST"},
        {"Asia/Tokyo", {2024, 7, 15, 12, 0, 0}, "JST"},
    };
    for (const Case& c : cases) {
        std::string file = std::string("/usr/share/zoneinfo/") + c.tz;
        // Without its zone file the C library quietly falls back to UTC, which would look like a
        // formatter error.
        ASSERT_EQ(access(file.c_str(), R_OK), 0) << file << ": no zone data (install tzdata)";
        ZoneWired zone(c.tz);
        // The count is made with the fixed five hours, so 01:59:59 becomes 06:59:59 UTC, when
        // Berlin has already changed to summer time. "CET" comes out only if the name is looked up
        // by the fields shown, not by the instant.
        time_v t = at(c.when.y, c.when.mo, c.when.d, c.when.h, c.when.mi, c.when.s);
        EXPECT_EQ(fmt("%Z", t), c.want) << c.tz << ' ' << text(c.when);
        // Four spaces are enough to fill the shortest names, of three letters, to the width: "CET"
        // becomes "CET  ".
        EXPECT_EQ(fmt("[%-5Z]", t), "[" + (std::string(c.want) + "    ").substr(0, 5) + "]")
            << c.tz << ' ' << text(c.when);
    }
}

// Midnight and Noon last their whole minute, so 0:00:59 still has the word and 0:01:00 is AM. The
// hour after midnight prints as 0, not 12.
TEST(Template, DayPartAndTwelveHourEdges) {
    struct Case {
        int h, mi, s;
        const char* want;
    } cases[] = {
        {0, 0, 59, "0 Midnight"}, {0, 1, 0, "0 AM"},      {0, 30, 0, "0 AM"},
        {11, 59, 59, "11 AM"},    {12, 0, 30, "12 Noon"}, {12, 1, 0, "12 PM"},
        {12, 30, 0, "12 PM"},     {13, 0, 0, "1 PM"},     {23, 59, 59, "11 PM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fmt("%H %P", at(1990, 7, 1, c.h, c.mi, c.s)), c.want) << c.h << ':' << c.mi;
}

// %Y is the year within its century without a leading zero, so 2005 gives "5".
TEST(Template, YearFigures) {
    EXPECT_EQ(fmt("%Y", at(1999, 1, 1, 0, 0, 0)), "99");
    EXPECT_EQ(fmt("%Y", at(2000, 1, 1, 0, 0, 0)), "0");
    EXPECT_EQ(fmt("%Y %C", at(2005, 1, 1, 0, 0, 0)), "5 2005");
    EXPECT_EQ(fmt("%Y", at(1902, 1, 1, 0, 0, 0)), "2");
}

TEST(Template, WeekdayBelongsToTheLocalDate) {
    // 23:30 local is already the next day in UTC.
    EXPECT_EQ(fmt("%W %D", at(1988, 3, 5, 23, 30, 0)), "Saturday 5");
    EXPECT_EQ(fmt("%W %D", at(1988, 3, 6, 0, 30, 0)), "Sunday 6");
    EXPECT_EQ(fmt("%W %D", 0), "Wednesday 31");
    // Moments before 1970 are negative counts, where a plain C++ remainder by 7 can be negative;
    // this and the next line try both ends of the range.
    EXPECT_EQ(fmt("%W %D", at(1902, 1, 1, 23, 30, 0)), "Wednesday 1");
    EXPECT_EQ(fmt("%W %D", at(2037, 12, 31, 23, 30, 0)), "Thursday 31");
    EXPECT_EQ(fmt("%W", at(1970, 1, 1, 0, 0, 0)), "Thursday");
}

TEST(Template, OutputStopsAtTheCapacity) {
    time_v t = at(1988, 3, 5, 14, 7, 9);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    // The capacity includes the terminator: 8 leaves seven letters, and the byte after them stays
    // untouched.
    EXPECT_EQ(clk_fmt(buf, 8, "%W %M", t), buf);
    EXPECT_STREQ(buf, "Saturda");
    EXPECT_EQ(buf[8], '#');

    std::memset(buf, '#', sizeof buf);
    clk_fmt(buf, 5, "%|20M", t);
    EXPECT_STREQ(buf, "    ");
    EXPECT_EQ(buf[5], '#');

    clk_fmt(buf, 1, "abc", t);
    EXPECT_STREQ(buf, "");
    buf[0] = '#';
    // With no capacity at all, not even the terminator may be written.
    clk_fmt(buf, 0, "abc", t);
    EXPECT_EQ(buf[0], '#');
}

TEST(Template, WholeOutputIsLimitedTo31999Characters) {
    std::vector<char> big(40000, '#');
    time_v t = at(1988, 3, 5, 14, 7, 9);
    // The buffer has room for 40000, so it is the formatter's own limit that cuts the padding; the
    // day figure at its end is never reached.
    clk_fmt(big.data(), static_cast<int>(big.size()), "%099999D", t);
    EXPECT_EQ(std::strlen(big.data()), 31999u);
    EXPECT_EQ(big[31998], '0');

    std::string literal(33000, 'x');
    literal += "%D";
    clk_fmt(big.data(), static_cast<int>(big.size()), literal.c_str(), t);
    EXPECT_EQ(std::strlen(big.data()), 31999u);
    // The terminator sits at index 31999, and this byte still holds the fill from before both
    // calls.
    EXPECT_EQ(big[32000], '#');

    // 31997 characters leave room for two more, so "March" is cut to "Ma".
    std::string tail(31997, 'x');
    tail += "%M";
    clk_fmt(big.data(), static_cast<int>(big.size()), tail.c_str(), t);
    EXPECT_EQ(std::string(big.data() + 31997), "Ma");
}

}  // namespace
