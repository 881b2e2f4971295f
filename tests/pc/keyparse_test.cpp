// Terminal byte strings into BIOS key words, as a person at a real terminal
// would produce them: each table row is one key press.
#include "platform/pc/keyparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using Words = KeyOut;

// Feeds KeyParser the bytes that terminals send and compares the key words it appends. The table
// tests go through run() and decode(), which give the parser one row at a time and then let its
// wait run out, so that a row cannot leak into the next. The later tests call feed(), timeout()
// and deadline() themselves with invented millisecond times, since there the timing is what
// matters. A word has the scan code in its high byte and the character in its low byte; a bare
// code point carries kKeyCpFlag instead.
struct Case {
    const char* what;
    std::string bytes;
    Words words;
};

// Makes lists of words comparable as text, so a failed check prints both readably. {0x1E61,
// kKeyCpFlag | 0x20AC} becomes "1E61 U+20AC ", and no words at all become an empty string. The
// longest entry, U+ with eight digits and a space, fits b.
std::string hex(const Words& w) {
    std::string s;
    char b[16];
    for (uint32_t x : w) {
        if (x & kKeyCpFlag)
            snprintf(b, sizeof b, "U+%04X ", x & ~kKeyCpFlag);
        else
            snprintf(b, sizeof b, "%04X ", x);
        s += b;
    }
    return s;
}

// Feeds all bytes at once at t = 0, then lets the escape wait run out.
Words decode(KeyParser& p, const std::string& bytes) {
    Words out;
    p.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, out);
    // The time must lie beyond both kEscWaitMs and kSeqWaitMs, or an unfinished key would run into
    // the next row. That next row starts again at t = 0, which works because nothing is pending by
    // then.
    p.timeout(10000, out);
    return out;
}

// One parser serves the whole table, so a row also checks that those before it left no trace. A
// deadline of -1 means that no bytes are waiting.
void run(KeyParser& p, const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(hex(decode(p, cases[i].bytes)), hex(cases[i].words)) << cases[i].what;
        EXPECT_EQ(p.deadline(), -1) << cases[i].what << ": something left pending";
    }
}

// The row count comes from sizeof, so table must be a real array; a pointer would give a wrong
// count.
#define RUN(p, table) run(p, table, sizeof(table) / sizeof(table[0]))

}  // namespace

TEST(KeyParse, XtermFunctionKeysWithModifiers) {
    // The number after the semicolon is 1 plus a sum: Shift 1, Alt 2, Ctrl 4, Meta 8. Alt or Meta
    // wins over Ctrl, and Ctrl over Shift, so 20;7 is 1 + 2 + 4 and gives Alt-F9. For F1 to F10
    // the scan codes run on from 0x3B plain, 0x54 Shift, 0x5E Ctrl and 0x68 Alt: Alt-F9 is 0x68 +
    // 8 = 0x70. F11 and F12 lie outside those runs. The numbers before the tilde have gaps, F5
    // being 15 but F6 17.
    const Case cases[] = {
        {"F1", "\x1bOP", {0x3B00}},
        {"F2", "\x1bOQ", {0x3C00}},
        {"F3", "\x1bOR", {0x3D00}},
        {"F4", "\x1bOS", {0x3E00}},
        {"F5", "\x1b[15~", {0x3F00}},
        {"F6", "\x1b[17~", {0x4000}},
        {"F7", "\x1b[18~", {0x4100}},
        {"F8", "\x1b[19~", {0x4200}},
        {"F9", "\x1b[20~", {0x4300}},
        {"F10", "\x1b[21~", {0x4400}},
        {"Shift-F1", "\x1b[1;2P", {0x5400}},
        {"Shift-F4", "\x1b[1;2S", {0x5700}},
        {"Shift-F5", "\x1b[15;2~", {0x5800}},
        {"Shift-F10", "\x1b[21;2~", {0x5D00}},
        {"Ctrl-F1", "\x1b[1;5P", {0x5E00}},
        {"Ctrl-F6", "\x1b[17;5~", {0x6300}},
        {"Ctrl-F10", "\x1b[21;5~", {0x6700}},
        {"Alt-F1", "\x1b[1;3P", {0x6800}},
        {"Alt-F3", "\x1b[1;3R", {0x6A00}},
        {"Alt-F10", "\x1b[21;3~", {0x7100}},
        {"Ctrl-Shift-F1 is Ctrl-F1", "\x1b[1;6P", {0x5E00}},
        {"Alt-Shift-F2 is Alt-F2", "\x1b[1;4Q", {0x6900}},
        {"Ctrl-Alt-F9 is Alt-F9", "\x1b[20;7~", {0x7000}},
        {"Meta-F5 is Alt-F5", "\x1b[15;9~", {0x6C00}},
        {"old SS3 modifier form, Shift-F1", "\x1bO2P", {0x5400}},
        {"F11", "\x1b[23~", {0x8500}},
        {"Ctrl-F12", "\x1b[24;5~", {0x8A00}},
    };
    KeyParser p;
    RUN(p, cases);
}

TEST(KeyParse, CursorKeysInBothModesAndTheirCtrlForms) {
    // ESC O and ESC [ must give the same word for a cursor key, as terminals switch between the
    // two modes. Shift adds nothing to a cursor key, while Ctrl and Alt have words of their own.
    // For the keypad characters the final letter is the character plus 0x40: w is 0x77, which
    // gives 0x37, the digit 7.
    const Case cases[] = {
        {"Up SS3", "\x1bOA", {0x4800}},       {"Up CSI", "\x1b[A", {0x4800}},
        {"Down", "\x1bOB", {0x5000}},         {"Right", "\x1bOC", {0x4D00}},
        {"Left", "\x1b[D", {0x4B00}},         {"Home xterm", "\x1bOH", {0x4700}},
        {"End xterm", "\x1bOF", {0x4F00}},    {"Home CSI", "\x1b[H", {0x4700}},
        {"End CSI", "\x1b[F", {0x4F00}},      {"Home screen", "\x1b[1~", {0x4700}},
        {"End screen", "\x1b[4~", {0x4F00}},  {"Ins", "\x1b[2~", {0x5200}},
        {"Del", "\x1b[3~", {0x5300}},         {"PgUp", "\x1b[5~", {0x4900}},
        {"PgDn", "\x1b[6~", {0x5100}},        {"Shift-Up is Up", "\x1b[1;2A", {0x4800}},
        {"Ctrl-Left", "\x1b[1;5D", {0x7300}}, {"Ctrl-Right", "\x1b[1;5C", {0x7400}},
        {"Ctrl-End", "\x1b[1;5F", {0x7500}},  {"Ctrl-PgDn", "\x1b[6;5~", {0x7600}},
        {"Ctrl-Home", "\x1b[1;5H", {0x7700}}, {"Ctrl-PgUp", "\x1b[5;5~", {0x8400}},
        {"Ctrl-Up", "\x1b[1;5A", {0x8D00}},   {"Ctrl-Down", "\x1b[1;5B", {0x9100}},
        {"Alt-Up", "\x1b[1;3A", {0x9800}},    {"Ctrl-Del", "\x1b[3;5~", {0x9300}},
        {"Shift-Tab", "\x1b[Z", {0x0F00}},    {"keypad Enter", "\x1bOM", {0x1C0D}},
        {"keypad *", "\x1bOj", {0x372A}},     {"keypad -", "\x1bOm", {0x4A2D}},
        {"keypad +", "\x1bOk", {0x4E2B}},     {"keypad 7", "\x1bOw", {0x4737}},
    };
    KeyParser p;
    RUN(p, cases);
}

TEST(KeyParse, LinuxConsoleAndRxvtForms) {
    // The console puts a second [ before the letter, where a [ would otherwise end the sequence;
    // an unknown key of that form must vanish whole, without leaving a Z behind. Its shifted
    // function keys arrive as F13 and up, so F15 is Shift-F5. In the rxvt forms the last character
    // holds the modifier: ~ none, $ Shift, ^ Ctrl, @ both, which counts as Ctrl.
    const Case cases[] = {
        {"console F1", "\x1b[[A", {0x3B00}},
        {"console F5", "\x1b[[E", {0x3F00}},
        {"console Shift-F3 (F13)", "\x1b[25~", {0x5600}},
        {"console Shift-F5 (F15)", "\x1b[28~", {0x5800}},
        {"console Shift-F10 (F20)", "\x1b[34~", {0x5D00}},
        {"console keypad 5", "\x1b[G", {0x4C00}},
        {"console unknown [[ key", "\x1b[[Z", {}},
        {"rxvt F1", "\x1b[11~", {0x3B00}},
        {"rxvt Ctrl-F1", "\x1b[11^", {0x5E00}},
        {"rxvt Shift-F11", "\x1b[23$", {0x8700}},
        {"rxvt Ctrl-Ins", "\x1b[2^", {0x9200}},
        {"rxvt Ctrl-Shift-Del", "\x1b[3@", {0x9300}},
        {"rxvt Home", "\x1b[7~", {0x4700}},
        {"rxvt End", "\x1b[8~", {0x4F00}},
        {"rxvt Shift-Up", "\x1b[a", {0x4800}},
        {"rxvt Ctrl-Left", "\x1bOd", {0x7300}},
    };
    KeyParser p;
    RUN(p, cases);
}

TEST(KeyParse, PlainAndControlCharacters) {
    // A letter and its shifted or Ctrl form share a scan code: a, A and Ctrl-A all have 0x1E. A
    // line feed stays Ctrl-J and is not turned into Enter, while both Backspace bytes give one
    // word. The s suffix on the Ctrl-@ row keeps its zero byte, at which a plain literal would
    // end. Its word is 0x0300, since 0x0000 is the Ctrl-Break.
    const Case cases[] = {
        {"a", "a", {0x1E61}},
        {"A", "A", {0x1E41}},
        {"1", "1", {0x0231}},
        {"!", "!", {0x0221}},
        {"space", " ", {0x3920}},
        {"~", "~", {0x297E}},
        {"/", "/", {0x352F}},
        {"Enter", "\r", {0x1C0D}},
        {"Tab", "\t", {0x0F09}},
        {"Backspace DEL", "\x7f", {0x0E08}},
        {"Backspace ^H", "\x08", {0x0E08}},
        {"Ctrl-A", "\x01", {0x1E01}},
        {"Ctrl-C goes to the line", "\x03", {0x2E03}},
        {"Ctrl-J keeps its line feed", "\n", {0x240A}},
        {"Ctrl-Q", "\x11", {0x1011}},
        {"Ctrl-S", "\x13", {0x1F13}},
        {"Ctrl-Z", "\x1a", {0x2C1A}},
        {"Ctrl-\\", "\x1c", {0x2B1C}},
        {"Ctrl-@", "\0"s, {0x0300}},
        {"a run of keys", "ab\r", {0x1E61, 0x3062, 0x1C0D}},
    };
    KeyParser p;
    RUN(p, cases);
}

TEST(KeyParse, EscapePrefixIsAlt) {
    // An Alt word has a zero character byte, so case is lost. Where a key has no Alt word, as with
    // Enter or space, the ESC comes out as a key of its own before it. With ESC ESC a, the first
    // ESC stands alone and the second makes Alt-a. Some literals are split because a hex escape
    // would swallow a following letter or digit such as a or 1.
    const Case cases[] = {
        {"Alt-a",
         "\x1b"
         "a",
         {0x1E00}},
        {"Alt-Shift-A is Alt-A",
         "\x1b"
         "A",
         {0x1E00}},
        {"Alt-Q", "\x1bq", {0x1000}},
        {"Alt-M", "\x1bm", {0x3200}},
        {"Alt-X", "\x1bx", {0x2D00}},
        {"Alt-1",
         "\x1b"
         "1",
         {0x7800}},
        {"Alt-0",
         "\x1b"
         "0",
         {0x8100}},
        {"Alt--", "\x1b-", {0x8200}},
        {"Alt-=", "\x1b=", {0x8300}},
        {"Alt-[ (ESC [ and nothing after)", "\x1b[", {0x1A00}},
        {"Alt-O (ESC O and nothing after)", "\x1bO", {0x1800}},
        {"ESC F1 is Alt-F1", "\x1b\x1bOP", {0x6800}},
        {"ESC F5 is Alt-F5", "\x1b\x1b[15~", {0x6C00}},
        {"ESC Up is Alt-Up", "\x1b\x1b[A", {0x9800}},
        {"ESC Ctrl-F1 is Alt-F1", "\x1b\x1b[1;5P", {0x6800}},
        {"lone ESC", "\x1b", {0x011B}},
        {"ESC ESC", "\x1b\x1b", {0x011B, 0x011B}},
        {"ESC ESC ESC", "\x1b\x1b\x1b", {0x011B, 0x011B, 0x011B}},
        {"ESC ESC a",
         "\x1b\x1b"
         "a",
         {0x011B, 0x1E00}},
        {"ESC Enter", "\x1b\r", {0x011B, 0x1C0D}},
        {"ESC Ctrl-A", "\x1b\x01", {0x011B, 0x1E01}},
        {"ESC space", "\x1b ", {0x011B, 0x3920}},
        {"ESC keypad * has no Alt form", "\x1b\x1bOj", {0x011B, 0x372A}},
    };
    KeyParser p;
    RUN(p, cases);
}

TEST(KeyParse, GarbageIsDroppedWithoutLosingWhatFollows) {
    // A byte that cannot continue a sequence ends it and is then decoded afresh: ESC [ 1 is
    // dropped but the Ctrl-A after it counts, and a cut-off UTF-8 lead byte does not take the (
    // with it. An overlong sequence is swallowed up to its final ~, so only the x remains. C0 AF
    // must not pass for the / it would spell. In the last forms 97 is the letter a, with 5 for
    // Ctrl and 3 for Alt.
    const Case cases[] = {
        {"device attributes report", "\x1b[?1;2c", {}},
        {"unknown number", "\x1b[99~", {}},
        {"unknown final", "\x1b[1;5X", {}},
        {"unknown SS3", "\x1bOz", {}},
        {"control inside a sequence", "\x1b[1\x01", {0x1E01}},
        {"ESC inside a sequence", "\x1b[1\x1bOP", {0x3B00}},
        {"overlong sequence", "\x1b[" + std::string(60, '1') + "~x", {0x2D78}},
        {"cut-off sequence", "\x1b[15", {}},
        {"stray continuation byte",
         "\x80"
         "a",
         {0x1E61}},
        {"invalid lead byte",
         "\xff"
         "a",
         {0x1E61}},
        {"UTF-8 cut short", "\xc3(", {0x0A28}},
        {"overlong UTF-8",
         "\xc0\xaf"
         "a",
         {0x1E61}},
        {"surrogate",
         "\xed\xa0\x80"
         "a",
         {0x1E61}},
        {"character outside the code page", "\xe2\x82\xac", {}},
        {"modifyOtherKeys Ctrl-a", "\x1b[27;5;97~", {0x1E01}},
        {"CSI u Alt-a", "\x1b[97;3u", {0x1E00}},
        {"then keys still decode", "\x1b[9;9;9;9;9;9~\x1bOP", {0x3B00}},
    };
    KeyParser p;
    p.set_charset(KeyCharset::Utf8);
    RUN(p, cases);
}

TEST(KeyParse, HighCharactersBecomeCodePageBytes) {
    KeyParser p;
    p.set_charset(KeyCharset::Utf8);
    // These characters have no scan code: the word is the code page byte alone, so é gives 0x0082.
    // The Alt form does not exist for them, hence the separate ESC.
    const Case utf8[] = {
        {"é", "\xc3\xa9", {0x0082}},
        {"box drawing", "\xe2\x94\x80", {0x00C4}},
        {"ß", "\xc3\x9f", {0x00E1}},
        {"Alt-é is ESC then é", "\x1b\xc3\xa9", {0x011B, 0x0082}},
        {"é among ASCII",
         "a\xc3\xa9"
         "b",
         {0x1E61, 0x0082, 0x3062}},
    };
    RUN(p, utf8);

    // The charset may change on a used parser here because run() has checked that no half-read
    // character is pending.
    p.set_charset(KeyCharset::Latin1);
    const Case latin1[] = {
        {"Latin-1 é", "\xe9", {0x0082}},
        {"Latin-1 ÿ", "\xff", {0x0098}},
        {"Latin-1 ¤ is not in the code page", "\xa4", {}},
    };
    RUN(p, latin1);

    // In ASCII mode both bytes of é are dropped one by one, and the a after them still counts.
    p.set_charset(KeyCharset::Ascii);
    const Case ascii[] = {{"ASCII input",
                           "\xc3\xa9"
                           "a",
                           {0x1E61}}};
    RUN(p, ascii);
}

// Characters by what the code page has for them: without code points (the
// default) those it lacks are dropped; with them they come out flagged, and
// every other key word stays what it was.
TEST(KeyParse, CharactersTheCodePageLacks) {
    constexpr uint32_t kCp = kKeyCpFlag;
    // plain is the result with code points off, with_cps with them on. The two differ only where
    // the code page lacks a printable character; controls and broken sequences yield nothing
    // either way.
    struct Row {
        const char* what;
        KeyCharset input;
        std::string bytes;
        Words plain, with_cps;
    };
    // 0x1D11E does not fit in 16 bits, which is why the parser's output entries are wider than the
    // ring's words.
    const Row rows[] = {
        {"é", KeyCharset::Utf8, "\xc3\xa9", {0x0082}, {0x0082}},
        {"ß", KeyCharset::Utf8, "\xc3\x9f", {0x00E1}, {0x00E1}},
        {"no-break space", KeyCharset::Utf8, "\xc2\xa0", {0x00FF}, {0x00FF}},
        {"€", KeyCharset::Utf8, "\xe2\x82\xac", {}, {kCp | 0x20AC}},
        {"¤", KeyCharset::Utf8, "\xc2\xa4", {}, {kCp | 0x00A4}},
        {"☺, a glyph of 01h, is no character there",
         KeyCharset::Utf8,
         "\xe2\x98\xba",
         {},
         {kCp | 0x263A}},
        {"outside the BMP", KeyCharset::Utf8, "\xf0\x9d\x84\x9e", {}, {kCp | 0x1D11E}},
        {"a C1 control is no character", KeyCharset::Utf8, "\xc2\x85", {}, {}},
        {"€ among ASCII",
         KeyCharset::Utf8,
         "a\xe2\x82\xac"
         "b",
         {0x1E61, 0x3062},
         {0x1E61, kCp | 0x20AC, 0x3062}},
        {"Alt-€ is ESC then €",
         KeyCharset::Utf8,
         "\x1b\xe2\x82\xac",
         {0x011B},
         {0x011B, kCp | 0x20AC}},
        {"€ cut short",
         KeyCharset::Utf8,
         "\xe2\x82"
         "a",
         {0x1E61},
         {0x1E61}},
        {"Latin-1 ¤", KeyCharset::Latin1, "\xa4", {}, {kCp | 0x00A4}},
        {"Latin-1 C1 control", KeyCharset::Latin1, "\x85", {}, {}},
        {"ASCII input drops it", KeyCharset::Ascii, "\xe2\x82\xac", {}, {}},
        {"F1", KeyCharset::Utf8, "\x1bOP", {0x3B00}, {0x3B00}},
        {"Enter", KeyCharset::Utf8, "\r", {kKeyEnter}, {kKeyEnter}},
    };
    for (const Row& r : rows) {
        for (bool cps : {false, true}) {
            // A new parser for each setting, so neither the charset nor the switch carries over.
            KeyParser p;
            p.set_charset(r.input);
            p.set_code_points(cps);
            EXPECT_EQ(hex(decode(p, r.bytes)), hex(cps ? r.with_cps : r.plain))
                << r.what << (cps ? ", with code points" : ", default");
        }
    }
}

TEST(KeyParse, MarkedBreakIsCtrlBreak) {
    KeyParser p;
    p.set_charset(KeyCharset::Latin1);
    p.set_mark_breaks(true);
    // With marks on, FF is an escape byte, as termios sends it under PARMRK: FF 00 00 is a break,
    // FF FF a real FF, and FF 00 x a byte x that arrived damaged, which is dropped. A zero without
    // FF before it stays Ctrl-@.
    const Case cases[] = {
        {"break", "\xff\0\0"s, {0x0000}},
        {"break between keys",
         "a\xff\0\0"
         "b"s,
         {0x1E61, 0x0000, 0x3062}},
        {"escaped FF", "\xff\xff", {0x0098}},
        {"byte with a parity error", "\xff\0x"s, {}},
        {"Ctrl-@ is not a break", "\0"s, {0x0300}},
    };
    RUN(p, cases);

    p.set_mark_breaks(false);
    // With marks off the same three bytes are three keys: ÿ in Latin-1, then Ctrl-@ twice.
    const Case unmarked[] = {{"unmarked", "\xff\0\0"s, {0x0098, 0x0300, 0x0300}}};
    RUN(p, unmarked);
}

TEST(KeyParse, AddedStringsWinOverBuiltInForms) {
    KeyParser p;
    ASSERT_TRUE(p.add("\x1b\t", 0x0F00));    // the Linux console's Shift-Tab
    ASSERT_TRUE(p.add("\x1b[23~", 0x5400));  // F11 there is Shift-F1
    ASSERT_TRUE(p.add("\x1bOP", 0x1111));
    ASSERT_TRUE(p.add("\x1bOPx", 0x2222));  // a longer string sharing a prefix
    // The parser cannot settle ESC O P at once while ESC O P x is also known; decode()'s timeout
    // then picks the shorter. In the Alt row ESC [ 23 ~ was added as Shift-F1, so an ESC before it
    // gives Alt-F1, 0x6800, and not Alt-F11.
    const Case cases[] = {
        {"console Shift-Tab", "\x1b\t", {0x0F00}},
        {"console Shift-F1", "\x1b[23~", {0x5400}},
        {"prefix waits, then settles on the shorter", "\x1bOP", {0x1111}},
        {"longer string", "\x1bOPx", {0x2222}},
        {"ESC before an added string is Alt", "\x1b\x1b[23~", {0x6800}},
        {"built-in forms stay", "\x1b[24~", {0x8600}},
    };
    RUN(p, cases);

    EXPECT_TRUE(p.add("\x1bOP", 0x3B00));  // learning a string again replaces it
    EXPECT_EQ(hex(decode(p, "\x1bOPx")), hex({0x2222}));
    // add() refuses a string that does not begin with ESC, a bare ESC, an empty or null string,
    // and one of 43 bytes. The bare ESC must still decode as Esc afterwards.
    EXPECT_FALSE(p.add("a", 0x1E61));
    EXPECT_FALSE(p.add("\x1b", 0x011B));
    EXPECT_FALSE(p.add("", 0x011B));
    EXPECT_FALSE(p.add(nullptr, 0x011B));
    EXPECT_FALSE(p.add(("\x1b[" + std::string(40, '1') + "~").c_str(), 0x1234));
    EXPECT_EQ(hex(decode(p, "\x1b")), hex({0x011B}));
}

TEST(KeyParse, AddedTableFillsUpWithoutHarm) {
    KeyParser p;
    int learned = 0;
    char seq[16];
    for (int i = 0; i < KeyParser::kTableMax + 10; ++i) {
        // Numbers from 100 up make every string different, so none replaces another and each takes
        // a slot. seq is overwritten on each turn, so the check of the first string also shows
        // that the parser keeps its own copy.
        snprintf(seq, sizeof seq, "\x1b[%d;9~", 100 + i);
        learned += p.add(seq, static_cast<uint16_t>(0x1000 + i)) ? 1 : 0;
    }
    // The ten strings beyond the limit are refused, while the first one added and the built-in
    // Alt-F10 still work.
    EXPECT_EQ(learned, KeyParser::kTableMax);
    EXPECT_EQ(hex(decode(p, "\x1b[100;9~")), hex({0x1000}));
    EXPECT_EQ(hex(decode(p, "\x1b[21;3~")), hex({0x7100}));
}

TEST(KeyParse, LoneEscWaitsForItsDeadline) {
    KeyParser p;
    Words out;
    const uint8_t esc = 0x1B;
    p.feed(&esc, 1, 1000, out);
    EXPECT_TRUE(out.empty());
    // The deadline is an absolute time on the caller's clock, not a remaining wait. One
    // millisecond before it nothing may come out; at exactly that time the ESC becomes a key.
    EXPECT_EQ(p.deadline(), 1000 + kEscWaitMs);
    p.timeout(1000 + kEscWaitMs - 1, out);
    EXPECT_TRUE(out.empty()) << "settled before its time";
    p.timeout(1000 + kEscWaitMs, out);
    EXPECT_EQ(hex(out), hex({0x011B}));
    EXPECT_EQ(p.deadline(), -1);
}

TEST(KeyParse, EscThenLateLetterIsNotAlt) {
    // The host was busy and never called timeout(): the ESC's time was up
    // before the letter came, so they are two keys.
    KeyParser p;
    Words out;
    p.feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 0, out);
    // feed() has to settle the overdue ESC before it looks at the letter, or the result would be
    // Alt-a, 0x1E00. The test needs kEscWaitMs to be no more than 200.
    p.feed(reinterpret_cast<const uint8_t*>("a"), 1, 200, out);
    EXPECT_EQ(hex(out), hex({0x011B, 0x1E61}));
}

TEST(KeyParse, SequencesSplitAcrossReads) {
    struct Split {
        const char* what;
        std::vector<std::string> parts;  // fed 10 ms apart
        Words words;
    };
    const Split cases[] = {
        {"Ctrl-F1 in two", {"\x1b[1", ";5P"}, {0x5E00}},
        {"Up after its ESC", {"\x1b", "[A"}, {0x4800}},
        {"Shift-F5 byte by byte", {"\x1b", "[", "1", "5", ";", "2", "~"}, {0x5800}},
        {"ESC F1 in pieces", {"\x1b", "\x1b", "O", "P"}, {0x6800}},
        {"Alt-x across reads", {"\x1b", "x"}, {0x2D00}},
        {"UTF-8 across reads", {"\xc3", "\xa9"}, {0x0082}},
        {"console F2 in two", {"\x1b[", "[B"}, {0x3C00}},
    };
    for (const Split& c : cases) {
        KeyParser p;
        p.set_charset(KeyCharset::Utf8);
        Words out;
        int64_t t = 0;
        for (size_t i = 0; i < c.parts.size(); ++i, t += 10) {
            if (i + 1 < c.parts.size()) {
                size_t before = out.size();
                p.feed(reinterpret_cast<const uint8_t*>(c.parts[i].data()), c.parts[i].size(), t,
                       out);
                // No part but the last may yield a word, or a key would be reported from half its
                // bytes.
                EXPECT_EQ(out.size(), before)
                    << c.what << ": emitted before the sequence was whole";
                // One millisecond before the next part is due, a timeout must still leave the
                // bytes waiting. The last part gets no timeout, so its word has to come straight
                // from feed().
                p.timeout(t + 9, out);
            } else {
                p.feed(reinterpret_cast<const uint8_t*>(c.parts[i].data()), c.parts[i].size(), t,
                       out);
            }
        }
        EXPECT_EQ(hex(out), hex(c.words)) << c.what;
        EXPECT_EQ(p.deadline(), -1) << c.what;
    }
}

TEST(KeyParse, CutOffSequenceWaitsLongerThenIsDropped) {
    KeyParser p;
    Words out;
    p.feed(reinterpret_cast<const uint8_t*>("\x1b[15"), 4, 0, out);
    // Once a sequence has got past its opening bytes it waits kSeqWaitMs rather than kEscWaitMs,
    // so the timeout below changes nothing.
    EXPECT_EQ(p.deadline(), kSeqWaitMs);
    p.timeout(kEscWaitMs, out);
    EXPECT_TRUE(out.empty());
    // This works only while kEscWaitMs + 10 is still short of kSeqWaitMs. The joined bytes are ESC
    // [ 15;2~, Shift-F5.
    p.feed(reinterpret_cast<const uint8_t*>(";2~"), 3, kEscWaitMs + 10, out);
    EXPECT_EQ(hex(out), hex({0x5800})) << "a slow link still completes the key";

    out.clear();
    p.feed(reinterpret_cast<const uint8_t*>("\x1b[15"), 4, 1000, out);
    // At its deadline the unfinished number is thrown away without a word, and the a that follows
    // is an ordinary key.
    p.timeout(1000 + kSeqWaitMs, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(p.deadline(), -1);
    p.feed(reinterpret_cast<const uint8_t*>("a"), 1, 2000, out);
    EXPECT_EQ(hex(out), hex({0x1E61}));
}

TEST(KeyParse, ResetDropsWhatIsPending) {
    KeyParser p;
    Words out;
    p.feed(reinterpret_cast<const uint8_t*>("\x1b[1;"), 4, 0, out);
    p.reset();
    EXPECT_EQ(p.deadline(), -1);
    // Without the reset these bytes would complete Ctrl-F1, 0x5E00; after it they are the plain
    // keys 5 and P.
    p.feed(reinterpret_cast<const uint8_t*>("5P"), 2, 1, out);
    EXPECT_EQ(hex(out), hex({0x0635, 0x1950}));
}

TEST(KeyParse, RandomInputKeepsItsPromises) {
    // Byte soup, weighted towards the bytes sequences are made of, fed in
    // random pieces at random times: no word appears out of nothing, no
    // Ctrl-Break appears without a marked break, and nothing stays pending.
    const char alphabet[] =
        "\x1b\x1b\x1b[[O;;12345~~$^@ABCDPQRSHFZaz\r\x7f\xc3\xa9\xe2\x94\x80\xff";
    KeyParser p;
    p.set_charset(KeyCharset::Utf8);
    uint32_t seed = 12345;
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The shift
    // drops the lowest bits, which repeat after very few steps in a generator of this kind.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int64_t now = 0;
    size_t fed = 0;
    Words out;
    for (int round = 0; round < 20000; ++round) {
        uint8_t buf[12];
        size_t n = 1 + next() % sizeof buf;
        for (size_t i = 0; i < n; ++i) {
            // One byte in four is drawn from all 256 values, the rest from the alphabet; the - 1
            // leaves out its closing zero.
            buf[i] = next() % 4 == 0
                         ? static_cast<uint8_t>(next())
                         : static_cast<uint8_t>(alphabet[next() % (sizeof alphabet - 1)]);
        }
        now += next() % 80;
        p.feed(buf, n, now, out);
        fed += n;
        // The timeout may run up to 299 ms ahead of now, so the next feed() can carry an earlier
        // time than the parser has already seen.
        if (next() % 3 == 0) p.timeout(now + static_cast<int64_t>(next() % 300), out);
        // out is not cleared between rounds and fed is a running total, so the bound holds for the
        // whole run: a word costs at least one byte.
        ASSERT_LE(out.size(), fed) << "more key words than bytes";
    }
    p.timeout(now + 100000, out);
    EXPECT_EQ(p.deadline(), -1);
    for (uint32_t w : out) ASSERT_NE(w, kKeyBreak) << "a break out of unmarked bytes";
    // A parser that dropped everything would pass the checks above, so at least some of the input
    // must come through as keys.
    EXPECT_GT(out.size(), fed / 10) << "most of the input was lost";
}
