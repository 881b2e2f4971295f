/*
 * Checks the string helpers on small local buffers: filling, cutting, searching, trimming,
 * joining, and conversion between text and numbers. The helpers that change text work in place,
 * and their return value is checked to be the buffer or its contents. Where the limit of a write
 * matters, the buffer is first filled with '#', and a '#' still standing shows how far the call
 * went. The searches return an index, or -1 for nothing found.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/services.h"

namespace {

TEST(StrFill, WritesCountAndTerminatorOnly) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // For a count of zero or less nothing is written, not even a terminator, so the text in the
    // buffer stays as it was.
    str_fill(buf, 0, 'x');
    EXPECT_EQ(buf[0], '#');
    str_fill(buf, -4, 'x');
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(str_fill(buf, 3, 'x'), buf);
    EXPECT_STREQ(buf, "xxx");
    EXPECT_EQ(buf[3], '\0');
    EXPECT_EQ(buf[4], '#');
    // Filling with zero bytes writes five and the terminator, six in all, and leaves the '#' at
    // index 6.
    str_fill(buf, 5, 0);
    EXPECT_EQ(std::memcmp(buf, "\0\0\0\0\0\0#", 7), 0);
}

// Cutting more than there is leaves an empty string; zero and negative counts change nothing.
TEST(StrCut, RemovesLeadingCharacters) {
    struct Case {
        const char* s;
        int n;
        const char* want;
    } cases[] = {
        {"abc", 5, ""},    {"abc", 3, ""},     {"abc", 1, "bc"}, {"abc", 2, "c"},
        {"abc", 0, "abc"}, {"abc", -2, "abc"}, {"", 1, ""},
    };
    for (const Case& c : cases) {
        char buf[8];
        std::strcpy(buf, c.s);
        EXPECT_EQ(str_cut(buf, c.n), buf);
        EXPECT_STREQ(buf, c.want) << c.s << " by " << c.n;
    }
}

TEST(StrSearch, IndexOrMinusOne) {
    // The text to look for comes first. An empty one is not found, unlike with strstr, which would
    // answer the start.
    EXPECT_EQ(str_find("", "xaab"), -1);
    EXPECT_EQ(str_find("ab", "xaab"), 2);
    EXPECT_EQ(str_find("ab", "abab"), 0);
    EXPECT_EQ(str_find("abc", "xaab"), -1);
    EXPECT_EQ(str_find("xaabz", "xaab"), -1);
    // The terminator does not count as part of the text, unlike with strchr.
    EXPECT_EQ(str_chr(0, "abc"), -1);
    EXPECT_EQ(str_chr('c', "abcc"), 2);
    EXPECT_EQ(str_chr('z', "abc"), -1);
    // A plain char may be signed, so E9h must be compared as a byte to match the 233 passed in.
    EXPECT_EQ(str_chr(0xE9, "a\xE9"), 1);
    EXPECT_EQ(str_anyof("", "abc"), -1);
    // The result is the earliest place in the second string: c at 2 comes before z at 3, whatever
    // their order in the set.
    EXPECT_EQ(str_anyof("zc", "abcz"), 2);
    EXPECT_EQ(str_anyof("xy", "abc"), -1);
    EXPECT_EQ(str_anyof("a", ""), -1);
}

// Counts the bytes from the start that are greater than the limit, which is itself excluded, and
// stops at the first that is not: in "abc\r\n" the carriage return ends the run at 3.
TEST(StrAbove, LeadingRunAboveByte) {
    EXPECT_EQ(str_above(0x1F, "abc\r\n"), 3);
    EXPECT_EQ(str_above(0x1F, "\tabc"), 0);
    EXPECT_EQ(str_above(0x1F, ""), 0);
    // Bytes from 80h up count by their unsigned value.
    EXPECT_EQ(str_above(0x1F, "a\xB3\xC4z"), 4);
    // B3h and C4h are above 7Fh, but z is 7Ah and ends the run.
    EXPECT_EQ(str_above(0x7F, "\xB3\xC4z"), 2);
}

// Only the end is trimmed; blanks and tabs at the front or between other characters stay, and a
// string of nothing else becomes empty.
TEST(StrTrim, TrailingBlanksAndTabs) {
    struct Case {
        const char* s;
        const char* want;
    } cases[] = {
        {"ab \t ", "ab"}, {" \t", ""}, {"", ""}, {" a b", " a b"}, {"a\t\nb ", "a\t\nb"},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::strcpy(buf, c.s);
        EXPECT_EQ(str_trim(buf), buf);
        EXPECT_STREQ(buf, c.want);
    }
}

TEST(StrBuild, CatAndJoinStayInsideTheBuffer) {
    char buf[8];
    std::strcpy(buf, "ab");
    EXPECT_STREQ(str_cat(buf, sizeof buf, "cd"), "abcd");
    // The size includes the terminator: "abcd" leaves room for three more characters in eight
    // bytes, so the rest of "efghij" is dropped.
    EXPECT_STREQ(str_cat(buf, sizeof buf, "efghij"), "abcdefg");
    EXPECT_EQ(str_len(buf), 7);

    char guarded[12];
    std::memset(guarded, '#', sizeof guarded);
    // Of the eight characters five fit, with the terminator at index 5, so index 6 must still hold
    // its '#'.
    str_join(guarded, 6, "abc", "defgh");
    EXPECT_STREQ(guarded, "abcde");
    EXPECT_EQ(guarded[6], '#');

    char j[16];
    EXPECT_STREQ(str_join(j, sizeof j, "MSG", ".RDY"), "MSG.RDY");
    // The output may also be an input. When it is the second one, as with "tail" below, its text
    // has to survive the writing of the first part over it.
    EXPECT_STREQ(str_join(j, sizeof j, j, "x"), "MSG.RDYx");
    std::strcpy(j, "tail");
    EXPECT_STREQ(str_join(j, sizeof j, "head-", j), "head-tail");
    EXPECT_STREQ(str_join(j, sizeof j, "", ""), "");
    EXPECT_EQ(str_len(""), 0);
    EXPECT_EQ(str_len("a\tb"), 3);
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so a blank
// after the sign gives 0. Values wrap to 16 bits: 40000 - 65536 = -25536, and 65536 becomes 0.
TEST(StrToi, SignedSixteenBit) {
    struct Case {
        const char* s;
        int16_t want;
    } cases[] = {
        {"  -12x", -12},    {"abc", 0},   {"+7", 7}, {"40000", -25536}, {"\t 32767", 32767},
        {"-32768", -32768}, {"65536", 0}, {"-", 0},  {"", 0},           {"12 34", 12},
        {"- 5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(str_toi(c.s), c.want) << '"' << c.s << '"';
}

// Negative numbers are written as a sign and the magnitude in any base, so -1 in base 2 is "-1"
// and not a row of ones. Bases outside 2 to 36 fall back to 10, as 1 and 37 show.
TEST(NumberText, FiguresSignAndBase) {
    struct Case {
        int32_t v;
        int base;
        bool wide;
        const char* want;
    } cases[] = {
        {-5, 10, false, "-5"},
        {255, 16, false, "FF"},
        {0, 10, false, "0"},
        {-32768, 10, false, "-32768"},
        {32767, 2, false, "111111111111111"},
        {35, 36, false, "Z"},
        {42, 1, false, "42"},
        {42, 37, false, "42"},
        {-70000, 10, true, "-70000"},
        {INT32_MIN, 10, true, "-2147483648"},
        {INT32_MAX, 16, true, "7FFFFFFF"},
        {-1, 2, true, "-1"},
        {0, 36, true, "0"},
    };
    for (const Case& c : cases) {
        char buf[40];
        if (c.wide)
            EXPECT_STREQ(ltos(buf, sizeof buf, c.v, c.base), c.want) << c.v;
        else
            EXPECT_STREQ(itos(buf, sizeof buf, static_cast<int16_t>(c.v), c.base), c.want) << c.v;
    }
}

TEST(NumberText, TooSmallBufferStaysEmpty) {
    char buf[4];
    std::memset(buf, '#', sizeof buf);
    // "-12" needs four bytes with its terminator. In three nothing partial is written: the first
    // byte becomes the terminator and the second keeps its '#'.
    EXPECT_STREQ(itos(buf, 3, -12, 10), "");
    EXPECT_EQ(buf[1], '#');
    EXPECT_STREQ(itos(buf, 4, -12, 10), "-12");
    EXPECT_STREQ(ltos(buf, 4, 1000, 10), "");
    // This is the longest result, a sign, 32 binary digits and the terminator, and fills the 34
    // bytes exactly. The 16-bit case below needs 18 in the same way.
    char wide[34];
    EXPECT_STREQ(ltos(wide, sizeof wide, INT32_MIN, 2), "-10000000000000000000000000000000");
    char narrow[18];
    EXPECT_STREQ(itos(narrow, sizeof narrow, INT16_MIN, 2), "-1000000000000000");
}

}  // namespace
