// The settings file reader and validator, on files written to a temporary
// directory and opened through the DOS file layer.
#include "term/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/pc.h"
#include "settings_texts.h"

namespace {

using Lines = std::vector<std::string>;

// A complete, valid file; each test changes the lines it is about.
Lines base_lines() {
    // The place in this list is the meaning: entry i becomes line i + 1 of the file. The 17
    // entries here are followed by 30 key macros, 9 level-three lines and 9 number lines, 65 in
    // all, so inserting or removing one moves the lines after it to other fields.
    Lines l = {
        "2, 9600, 8, 0, 1, 1024, 256, 100, 3, 26, 1, 0, 1",
        "12,2,1,0,1,0,0,70,1,1,5,3,2,1,0,1,30,1,0",
        "Stamp text",
        "%D-%O-%Y",
        "13,Enter ,7,Bell  ,27,Escape,99",
        "C:\\MACROS\\",
        "C:\\MSG\\",
        "C:\\LOGS\\",
        "2, 27, 69, 999, 999, 999, 999, 27, 70, 999, 999, 999, 998",
        "ALERT ONE",
        "ALERT TWO",
        "reply|",
        "ALERT THREE",
        "start|",
        "exit|",
        "spare one",
        "spare two",
    };
    for (const char* group : {"shift", "ctrl", "alt"}) {
        for (int i = 1; i <= 10; ++i)
            l.push_back(std::string(group) + " " + std::to_string(i) + "|");
    }
    for (int i = 1; i <= 9; ++i)
        l.push_back("lab  " + std::to_string(i) + ",lev3 " + std::to_string(i) + "|");
    for (const char* s :
         {"101, 1, 102, 2, 103, 3", "201, 4, 202, 5, 203, 6", "301, 7, 302, 8, 303, 9",
          "401, 10, 402, 11, 403, 12", "112,31", "30,26", "23,27", "112,113", "31"}) {
        l.push_back(s);
    }
    return l;
}

// The line end goes after the last line too. Tests that want a file stopping in mid-line cut it
// off afterwards.
std::string join(const Lines& lines, const char* end = "\r\n") {
    std::string s;
    for (const std::string& l : lines) s += l + end;
    return s;
}

// The tests share the global cfg. A test may seed fields first, then calls load, which lays the
// file over whatever cfg holds, and then looks at the fields or asks fault. Seeds that survive
// show which fields the reader left alone.
class SettingsFile : public ::testing::Test {
   protected:
    // Without this reset, values read by one test would still be in cfg when the next one checks a
    // field that its file does not set.
    void SetUp() override { cfg = Settings{}; }

    // Reads bytes as a settings file into cfg as it stands. The file and its
    // directory go again at once, so a test that ends the process leaves
    // nothing behind.
    static void load(const std::string& bytes, int* lines = nullptr) {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/talvorn-settings-XXXXXX";
        // A failed ASSERT returns from load, not from the test that called it, and needs a
        // function returning void. That is why the line count comes back through a pointer.
        ASSERT_NE(mkdtemp(dir), nullptr);
        std::string path = std::string(dir) + "/t.ini";
        {
            // The inner block destroys the stream, which flushes and closes it, before the same
            // path is opened for reading. Binary mode keeps CR, LF and NUL bytes as given.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        DFile* f = dos_fopen(path.c_str(), "rb");
        if (f) {
            int n = read_ini(f);
            // If the open failed, the caller's count stays as it was, which is why callers start
            // it at -1, a value no count can have.
            if (lines) *lines = n;
            dos_fclose(f);
        }
        std::remove(path.c_str());
        rmdir(dir);
        // Checked after the removal on purpose: an ASSERT placed before it would return early and
        // leave the file and its directory behind.
        ASSERT_NE(f, nullptr) << dos_errtext();
    }
    // Joins with CR LF. Tests that need other line ends call join themselves and pass the bytes.
    static void load(const Lines& lines, int* count = nullptr) { load(join(lines), count); }

    // Turns the null pointer that means "no fault" into an empty string, so a valid file is tested
    // as fault() == "". The result is a std::string because the message may lie in buf, which ends
    // with this call.
    static std::string fault() {
        char buf[80];
        const char* m = ini_fault(buf, sizeof buf);
        return m ? m : "";
    }
};

// One row of a table check: v points into the global cfg, so the value is fetched when the row is
// compared, and name tells the failing rows apart in the output.
struct NumField {
    const char* name;
    const int16_t* v;
    int want;
};

// The same for texts. Both pointers are compared by content, up to the terminating NUL.
struct TextField {
    const char* name;
    const char* v;
    const char* want;
};

// Ties each position in the file to its field. Most neighbouring values differ, so a field read
// one place off is usually noticed.
TEST_F(SettingsFile, EveryLineLandsInItsField) {
    load(base_lines());
    const NumField nums[] = {
        {"port", &cfg.port, 2},
        {"baud", &cfg.baud, 9600},
        {"data_bits", &cfg.data_bits, 8},
        {"parity", &cfg.parity, 0},
        {"stop_bits", &cfg.stop_bits, 1},
        {"rx_bufsz", &cfg.rx_bufsz, 1024},
        {"tx_bufsz", &cfg.tx_bufsz, 256},
        {"pace_cnt", &cfg.pace_cnt, 100},
        {"pace_secs", &cfg.pace_secs, 3},
        {"eof_char", &cfg.eof_char, 26},
        {"stamp_pause", &cfg.stamp_pause, 1},
        {"no_echo", &cfg.no_echo, 0},
        {"xflow", &cfg.xflow, 1},
        {"split_row", &cfg.split_row, 12},
        {"split_mode", &cfg.split_mode, 2},
        {"sound", &cfg.sound, 1},
        {"rx_hilite", &cfg.rx_hilite, 0},
        {"log_mode", &cfg.log_mode, 1},
        {"disk_log", &cfg.disk_log, 0},
        {"prt_log", &cfg.prt_log, 0},
        {"wrap_col", &cfg.wrap_col, 70},
        {"mac_err", &cfg.mac_err, 1},
        {"lf_after_cr", &cfg.lf_after_cr, 1},
        {"timer_min", &cfg.timer_min, 5},
        {"video_mode", &cfg.video_mode, 3},
        {"stamp_mode", &cfg.stamp_mode, 2},
        {"alert1_on", &cfg.alert1_on, 1},
        {"alert2_on", &cfg.alert2_on, 0},
        {"alert3_on", &cfg.alert3_on, 1},
        {"recall_lines", &cfg.recall_lines, 30},
        {"timer_on", &cfg.timer_on, 1},
        {"split_start", &cfg.split_start, 0},
        {"f2_code", &cfg.f2_code, 13},
        {"f3_code", &cfg.f3_code, 7},
        {"f5_code", &cfg.f5_code, 27},
        {"prt_num", &cfg.prt_num, 1},
        {"prt_on[0]", &cfg.prt_on[0], 27},
        {"prt_on[1]", &cfg.prt_on[1], 69},
        {"prt_on[5]", &cfg.prt_on[5], 999},
        {"prt_off[0]", &cfg.prt_off[0], 27},
        {"prt_off[1]", &cfg.prt_off[1], 70},
        {"prt_off[5]", &cfg.prt_off[5], 998},
        {"alert1_snd[0]", &cfg.alert1_snd[0], 101},
        {"alert1_snd[5]", &cfg.alert1_snd[5], 3},
        {"alert2_snd[1]", &cfg.alert2_snd[1], 4},
        {"alert3_snd[4]", &cfg.alert3_snd[4], 303},
        {"err_snd[0]", &cfg.err_snd[0], 401},
        {"err_snd[5]", &cfg.err_snd[5], 12},
        {"fk_attr", &cfg.fk_attr, 112},
        {"fk_label_attr", &cfg.fk_label_attr, 31},
        {"tx_attr", &cfg.tx_attr, 30},
        {"tx_border", &cfg.tx_border, 26},
        {"rx_attr", &cfg.rx_attr, 23},
        {"rx_border", &cfg.rx_border, 27},
        {"rc_attr", &cfg.rc_attr, 112},
        {"rc_border", &cfg.rc_border, 113},
        {"hilite_attr", &cfg.hilite_attr, 31},
        {"brk_len", &cfg.brk_len, 5},
    };
    for (const NumField& n : nums) EXPECT_EQ(*n.v, n.want) << n.name;
    const TextField texts[] = {
        {"stamp_text", cfg.stamp_text, "Stamp text"},
        {"stamp_fmt", cfg.stamp_fmt, "%D-%O-%Y"},
        {"f2_label", cfg.f2_label, "Enter "},
        {"f3_label", cfg.f3_label, "Bell  "},
        {"f5_label", cfg.f5_label, "Escape"},
        {"mac_dir", cfg.mac_dir, "C:\\MACROS\\"},
        {"msg_dir", cfg.msg_dir, "C:\\MSG\\"},
        {"log_dir", cfg.log_dir, "C:\\LOGS\\"},
        {"alert1_text", cfg.alert1_text, "ALERT ONE"},
        {"alert2_text", cfg.alert2_text, "ALERT TWO"},
        {"alert2_reply", cfg.alert2_reply, "reply|\r\n"},
        {"alert3_text", cfg.alert3_text, "ALERT THREE"},
        {"start_mac", cfg.start_mac, "start|\r\n"},
        {"exit_mac", cfg.exit_mac, "exit|\r\n"},
        {"spare_mac1", cfg.spare_mac1, "spare one\r\n"},
        {"spare_mac2", cfg.spare_mac2, "spare two\r\n"},
        {"shift_mac[0]", cfg.shift_mac[0], "shift 1|\r\n"},
        {"shift_mac[9]", cfg.shift_mac[9], "shift 10|\r\n"},
        {"ctrl_mac[0]", cfg.ctrl_mac[0], "ctrl 1|\r\n"},
        {"ctrl_mac[9]", cfg.ctrl_mac[9], "ctrl 10|\r\n"},
        {"alt_mac[0]", cfg.alt_mac[0], "alt 1|\r\n"},
        {"alt_mac[9]", cfg.alt_mac[9], "alt 10|\r\n"},
        {"lev3_label[0]", cfg.lev3_label[0], "lab  1"},
        {"lev3_mac[0]", cfg.lev3_mac[0], "lev3 1|\r\n"},
        {"lev3_label[8]", cfg.lev3_label[8], "lab  9"},
        {"lev3_mac[8]", cfg.lev3_mac[8], "lev3 9|\r\n"},
    };
    for (const TextField& t : texts) EXPECT_STREQ(t.v, t.want) << t.name;
    EXPECT_EQ(fault(), "");
    // The order matters: the port check accepts 1 and 2 as written in the file, so the conversion
    // to 0-based has to come after fault.
    ini_convert();
    EXPECT_EQ(cfg.port, 1) << "COM2 is held 0-based";
}

TEST_F(SettingsFile, SixtyFourLinesLeaveHiliteAlone) {
    Lines l = base_lines();
    l.pop_back();
    load(l);
    EXPECT_EQ(cfg.hilite_attr, 0);
    EXPECT_EQ(cfg.rc_attr, 112);
    EXPECT_EQ(cfg.rc_border, 113);
    EXPECT_STREQ(cfg.lev3_mac[8], "lev3 9|\r\n");
    EXPECT_EQ(fault(), "");
}

// The count of lines read, by which start-up refuses a short file. A line
// longer than its read is taken by two reads, and counts as two.
TEST_F(SettingsFile, ReaderCountsTheLinesRead) {
    // lines is how many lines the file gets, end its line end, and want the number read_ini should
    // return.
    struct Case {
        int lines;
        const char* end;
        int want;
    };
    // The row with 66 lines expects 65: the reader stops after its last line and does not look for
    // more. The final row shows that a last line counts even when the file ends without CR LF.
    const Case cases[] = {
        {0, "\r\n", 0},   {1, "\r\n", 1},   {14, "\r\n", 14}, {64, "\r\n", 64},
        {65, "\r\n", 65}, {66, "\r\n", 65}, {64, "\n", 64},   {65, "", 65},
    };
    for (const Case& c : cases) {
        Lines l = base_lines();
        // This gives 66 entries, the largest case, so the resize below cuts the list down and does
        // not add blank lines.
        l.push_back("one too many");
        l.resize(static_cast<size_t>(c.lines));
        std::string bytes = join(l);
        // "" stands for a last line without its line end.
        if (*c.end == '\0' && !bytes.empty()) bytes.resize(bytes.size() - 2);
        if (std::strcmp(c.end, "\n") == 0) bytes = join(l, "\n");
        int got = -1;
        load(bytes, &got);
        EXPECT_EQ(got, c.want) << c.lines << " lines";
    }
    Lines l = base_lines();
    l.pop_back();
    // The first read takes 59 of the 70 characters, the second the other 11 with CR LF. So this
    // file of 64 lines gives 65 reads, the same count as a complete file.
    l[2] = std::string(70, 'x');  // read 60 bytes at a time: two reads
    int got = -1;
    load(l, &got);
    EXPECT_EQ(got, 65);
}

TEST_F(SettingsFile, ShortFileKeepsTheFieldsOfMissingLines) {
    Lines l = base_lines();
    l.resize(14);
    std::strcpy(cfg.exit_mac, "keep");
    std::strcpy(cfg.lev3_label[3], "keep");
    cfg.err_snd[2] = 77;
    cfg.hilite_attr = 78;
    load(l);
    EXPECT_STREQ(cfg.start_mac, "start|\r\n");
    EXPECT_STREQ(cfg.exit_mac, "keep");
    EXPECT_STREQ(cfg.lev3_label[3], "keep");
    EXPECT_EQ(cfg.err_snd[2], 77);
    EXPECT_EQ(cfg.hilite_attr, 78);
}

TEST_F(SettingsFile, EmptyFileSetsOnlyTheFixedValues) {
    load(std::string());
    EXPECT_EQ(cfg.brk_len, 5);
    EXPECT_EQ(cfg.timer_min, 2);
    EXPECT_EQ(cfg.prt_num, -1);
    EXPECT_EQ(cfg.port, 0);
    EXPECT_STREQ(cfg.stamp_text, "");
    EXPECT_STREQ(cfg.lev3_label[0], "");
    // Port is the first check, and its 0 from Settings{} is refused, so an empty file cannot pass
    // as valid.
    EXPECT_EQ(fault(), " Port # must be 1 for com1: or 2 for com2:\r\n\r\n ");
}

// Line 1 against its pattern "%d, %d, ...": the fields up to the first
// mismatch are set, the rest keep the value they had (-7 here).
TEST_F(SettingsFile, NumbersStopAtTheFirstMismatch) {
    struct Case {
        const char* line;
        int port, baud, data_bits;
    };
    // A value too big for the field keeps its low 16 bits: 40000 - 65536 = -25536, and 65537
    // becomes 1. The 14 nines are 10^14 - 1; 10^14 leaves 16384 when divided by 65536, which gives
    // 16383.
    const Case cases[] = {
        {"1 ,2,3", 1, -7, -7},       // a blank before a comma
        {"1,2,3", 1, 2, 3},          // the pattern's blank matches none
        {"1,     2,  3", 1, 2, 3},   // or a run of blanks
        {"  +1,\t-2, 3", 1, -2, 3},  // signs; white space before a number
        {"1, x, 3", 1, -7, -7},      // not a number
        {"1,, 3", 1, -7, -7},
        {"1; 2, 3", 1, -7, -7},
        {"- 1, 2", -7, -7, -7},  // a sign without a figure
        {"", -7, -7, -7},
        {"12abc, 5", 12, -7, -7},
        {"1, 2, 3junk", 1, 2, 3},  // trailing rubbish after the last taken field
        {"40000, -40000, 32767", -25536, 25536, 32767},  // 16-bit wrap
        {"-32768, 65537, 99999999999999", -32768, 1, 16383},
    };
    for (const Case& c : cases) {
        Lines l = base_lines();
        l[0] = c.line;
        cfg = Settings{};
        // -7 appears in no row as a number to be read, so a field still holding it was not
        // assigned. A seed of 0 could not be told from a 0 that was read.
        cfg.port = cfg.baud = cfg.data_bits = -7;
        load(l);
        EXPECT_EQ(cfg.port, c.port) << c.line;
        EXPECT_EQ(cfg.baud, c.baud) << c.line;
        EXPECT_EQ(cfg.data_bits, c.data_bits) << c.line;
        // Matching stops inside the line, but the line has been read whole, so the next one still
        // starts in its right place.
        EXPECT_EQ(cfg.split_row, 12) << "line 2 unaffected: " << c.line;
    }
}

TEST_F(SettingsFile, ReadAdjustments) {
    struct Case {
        const char* timer;
        int want;
    };
    // timer_min is brought into the range 2 to 99 while reading: 1 and -5 give 2, 100 gives 99,
    // and 57 passes unchanged.
    const Case cases[] = {{"0", 2},   {"1", 2},    {"2", 2},  {"57", 57},
                          {"99", 99}, {"100", 99}, {"-5", 2}, {"32767", 99}};
    for (const Case& c : cases) {
        Lines l = base_lines();
        l[1] = std::string("12,2,1,0,1,0,0,70,1,1,") + c.timer + ",3,2,1,0,1,30,1,0";
        cfg = Settings{};
        load(l);
        EXPECT_EQ(cfg.timer_min, c.want) << c.timer;
        EXPECT_EQ(cfg.video_mode, 3) << "the fields after timer_min still parse";
        EXPECT_EQ(fault(), "") << "no message for timer_min " << c.timer;
    }
    cfg = Settings{};
    // The 99 shows that the reader overwrites brk_len, and does not just fill it in when it is 0.
    cfg.brk_len = 99;
    load(base_lines());
    EXPECT_EQ(cfg.brk_len, 5);
}

TEST_F(SettingsFile, KeyLabelsOfLineFive) {
    struct Case {
        const char* line;
        int f2, f3, f5;
        const char *l2, *l3, *l5;
    };
    // A label takes six characters whatever they are. In "13,SEND,10,..." it takes "SEND,1", then
    // a comma is wanted but "0" is next, so f3_code and all after it keep their seeds. In "13,ab"
    // the CR LF is taken into the label as the line runs out.
    const Case cases[] = {
        {"13,Enter ,7,Bell  ,27,Escape,99", 13, 7, 27, "Enter ", "Bell  ", "Escape"},
        {"13,  a   ,7, b c  ,27,      ,0", 13, 7, 27, "  a   ", " b c  ", "      "},
        // A short label takes the comma and what follows; matching then stops.
        {"13,SEND,10,Bell  ,27,Escape,0", 13, -7, -7, "SEND,1", "old", "old"},
        // The line ends inside the first label: a shorter label.
        {"13,ab", 13, -7, -7, "ab\r\n", "old", "old"},
        {"13,", 13, -7, -7, "\r\n", "old", "old"},
        {"x13,Enter ,7,Bell  ,27,Escape,99", -7, -7, -7, "old", "old", "old"},
        // The dropped seventh number may be missing.
        {"1,123456,2,abcdef,3,ABCDEF", 1, 2, 3, "123456", "abcdef", "ABCDEF"},
    };
    for (const Case& c : cases) {
        Lines l = base_lines();
        l[4] = c.line;
        cfg = Settings{};
        // The seeds separate "not reached" from "read as empty": a label left at "old" was not
        // matched, while one holding blanks was.
        cfg.f2_code = cfg.f3_code = cfg.f5_code = -7;
        std::strcpy(cfg.f2_label, "old");
        std::strcpy(cfg.f3_label, "old");
        std::strcpy(cfg.f5_label, "old");
        load(l);
        EXPECT_EQ(cfg.f2_code, c.f2) << c.line;
        EXPECT_EQ(cfg.f3_code, c.f3) << c.line;
        EXPECT_EQ(cfg.f5_code, c.f5) << c.line;
        EXPECT_STREQ(cfg.f2_label, c.l2) << c.line;
        EXPECT_STREQ(cfg.f3_label, c.l3) << c.line;
        EXPECT_STREQ(cfg.f5_label, c.l5) << c.line;
    }
}

TEST_F(SettingsFile, LevelThreeLabelAndMacro) {
    struct Case {
        std::string line;
        const char* end;
        const char* label;
        std::string mac;
    };
    // A label and comma take 7 of the 79 bytes that a read of 80 can deliver. With 70 characters
    // of macro, 7 + 70 + 2 = 79 and CR LF fits; with 71 the CR is the last byte taken and the LF
    // stays in the file.
    const Case cases[] = {
        {"Dial  ,ATDT5551234|", "\r\n", "Dial  ", "ATDT5551234|\r\n"},
        {"  x   ,", "\r\n", "  x   ", "\r\n"},
        {"Dial  ;ATDT|", "\r\n", "Dial  ", "old"},  // no comma in the seventh place
        {"Dial,ATDT|", "\r\n", "Dial,A", "old"},    // short label
        {"abc", "\r\n", "abc\r\n", "old"},          // short line
        {"abcdef,", "", "abcdef", "old"},           // nothing after the comma at the end of file
        {"abcdef,x", "", "abcdef", "x"},
        // The longest macro whose line end still fits the read, and one more.
        {"Long  ," + std::string(70, 'm'), "\r\n", "Long  ", std::string(70, 'm') + "\r\n"},
        {"Long  ," + std::string(71, 'm'), "\r\n", "Long  ", std::string(71, 'm') + "\r"},
    };
    for (const Case& c : cases) {
        Lines l = base_lines();
        l.resize(48);
        l[47] = c.line;
        std::string bytes = join(l);
        // Takes off the CR LF that join put after the last line, so that c.end can stand there
        // instead, or nothing at all.
        bytes.resize(bytes.size() - 2);
        bytes += c.end;
        cfg = Settings{};
        // Tells a macro that was not assigned, still "old", from one that was read with only a
        // line end in it.
        std::strcpy(cfg.lev3_mac[0], "old");
        load(bytes);
        EXPECT_STREQ(cfg.lev3_label[0], c.label) << c.line;
        EXPECT_EQ(std::string(cfg.lev3_mac[0]), c.mac) << c.line;
    }
}

// 58 characters and CR LF on a line read 60 bytes at a time: the CR is taken,
// the LF becomes the next line, and every later line is read one off.
TEST_F(SettingsFile, OverlongTextShiftsLaterLines) {
    Lines l = base_lines();
    l[2] = std::string(58, 's');
    load(l);
    EXPECT_EQ(std::string(cfg.stamp_text), std::string(58, 's'));
    EXPECT_STREQ(cfg.stamp_fmt, "\n");
    EXPECT_EQ(cfg.f2_code, 0) << "line 5 now holds the template";
    EXPECT_STREQ(cfg.mac_dir, "13,Enter ,7,Bell  ,27,Escape,99");
    EXPECT_STREQ(cfg.msg_dir, "C:\\MACROS\\");
    EXPECT_STREQ(cfg.alert2_reply, "ALERT TWO\r\n");
    EXPECT_STREQ(cfg.shift_mac[0], "spare two\r\n");
    EXPECT_EQ(cfg.hilite_attr, 112) << "line 65 now holds line 64";

    // One character less fits, and nothing moves.
    cfg = Settings{};
    // 57 + 2 = 59, so the line end is taken with the text. This is the longest text that keeps the
    // file in step.
    l[2] = std::string(57, 's');
    load(l);
    EXPECT_EQ(std::string(cfg.stamp_text), std::string(57, 's'));
    EXPECT_STREQ(cfg.stamp_fmt, "%D-%O-%Y");
    EXPECT_EQ(cfg.hilite_attr, 31);
}

TEST_F(SettingsFile, LfOnlyLineEnds) {
    // Plain texts keep a bare LF, though CR LF would have been removed. Directories lose it, since
    // they end at the first control character, and numbers are not affected.
    load(join(base_lines(), "\n"));
    EXPECT_STREQ(cfg.stamp_text, "Stamp text\n");
    EXPECT_STREQ(cfg.alert1_text, "ALERT ONE\n");
    EXPECT_STREQ(cfg.mac_dir, "C:\\MACROS\\");
    EXPECT_STREQ(cfg.start_mac, "start|\n");
    EXPECT_STREQ(cfg.alt_mac[9], "alt 10|\n");
    EXPECT_STREQ(cfg.lev3_mac[4], "lev3 5|\n");
    EXPECT_EQ(cfg.port, 2);
    EXPECT_EQ(cfg.hilite_attr, 31);
}

TEST_F(SettingsFile, DirectoriesStopAtTheFirstControlCharacter) {
    struct Case {
        std::string line;
        const char* want;
    };
    // Characters below 20h end a directory, so a comment may follow after a tab. A blank, 7Fh and
    // the bytes from 80h up stay, which also holds where char is signed and such bytes are
    // negative.
    const Case cases[] = {
        {"C:\\TALVORN\\MACROS\\\tmacro files live here", "C:\\TALVORN\\MACROS\\"},
        {"\tonly a comment", ""},
        {"C:\\A B\\", "C:\\A B\\"},
        {"C:\\\xE9t\xE9\\\x1F"
         "x",
         "C:\\\xE9t\xE9\\"},  // bytes from 80h up are kept
        {"D:\\X\\\x7F", "D:\\X\\\x7F"},
    };
    for (const Case& c : cases) {
        Lines l = base_lines();
        l[5] = c.line;
        cfg = Settings{};
        load(l);
        EXPECT_STREQ(cfg.mac_dir, c.want) << c.line;
        EXPECT_STREQ(cfg.msg_dir, "C:\\MSG\\");
    }
}

// A NUL ends a text as a C string would, but the read still knows where the
// line ended, so the next line is read from its start.
TEST_F(SettingsFile, NulBytesDoNotLoseThePlace) {
    Lines l = base_lines();
    l[2] = std::string("ab\0cd", 5);
    l[0] = std::string("1\0, 2400", 8);
    l[13] = std::string("go\0|", 4);
    load(l);
    EXPECT_STREQ(cfg.stamp_text, "ab");
    EXPECT_STREQ(cfg.stamp_fmt, "%D-%O-%Y");
    EXPECT_EQ(cfg.port, 1);
    EXPECT_EQ(cfg.baud, 0);
    EXPECT_STREQ(cfg.start_mac, "go");
    EXPECT_STREQ(cfg.exit_mac, "exit|\r\n");
    EXPECT_EQ(cfg.hilite_attr, 31);
}

// Every text field is filled to its capacity and terminated; pattern lines
// of one letter match nothing.
TEST_F(SettingsFile, HugeLineFillsEveryFieldToItsCapacity) {
    // One line serves all 65 reads: 12 x 59 + 5 x 74 + 39 x 79 + 9 x 27 = 4402 bytes, well under
    // 10000. So no read meets a line end, and each one is filled to its limit.
    load(std::string(10000, 'A') + "\r\n");
    const struct {
        const char* name;
        const char* v;
        size_t len;
    } texts[] = {
        {"stamp_text", cfg.stamp_text, 59},
        {"stamp_fmt", cfg.stamp_fmt, 59},
        {"mac_dir", cfg.mac_dir, 59},
        {"log_dir", cfg.log_dir, 59},
        {"alert3_text", cfg.alert3_text, 59},
        {"alert2_reply", cfg.alert2_reply, 74},
        {"spare_mac2", cfg.spare_mac2, 74},
        {"shift_mac[0]", cfg.shift_mac[0], 79},
        {"alt_mac[9]", cfg.alt_mac[9], 79},
        {"lev3_label[0]", cfg.lev3_label[0], 6},
        {"lev3_label[8]", cfg.lev3_label[8], 6},
        {"f2_label", cfg.f2_label, 0},
        {"lev3_mac[8]", cfg.lev3_mac[8], 0},
    };
    for (const auto& t : texts) EXPECT_EQ(std::string(t.v), std::string(t.len, 'A')) << t.name;
    EXPECT_EQ(cfg.port, 0);
    EXPECT_EQ(cfg.hilite_attr, 0);
}

// The validator's checks in order: each row breaks one value of a valid file
// (with the values before it valid) and expects that check's message.
TEST_F(SettingsFile, EachCheckHasItsMessage) {
    // field is a pointer to member, so one loop can break a different field in each row.
    struct Case {
        int16_t Settings::*field;
        int bad;
        const char* msg;
    };
    // 38400 - 65536 = -27136 is what a speed of 38400 becomes in 16 bits. The printer rows give
    // the held value, one less than in the file, and the message shows that number: 3 stands for a
    // 4 in the file.
    const Case cases[] = {
        {&Settings::port, 0, " Port # must be 1 for com1: or 2 for com2:\r\n\r\n "},
        {&Settings::port, 3, " Port # must be 1 for com1: or 2 for com2:\r\n\r\n "},
        {&Settings::baud, 38400 - 65536,
         "Speed must be 110, 300, 600, 1200, 2400, 4800 or 9600 or 19200"},
        {&Settings::baud, 150, "Speed must be 110, 300, 600, 1200, 2400, 4800 or 9600 or 19200"},
        {&Settings::data_bits, 6, "Data bits must be 7 or 8"},
        {&Settings::parity, 3, "Parity must be 0,1,or 2"},
        {&Settings::parity, -1, "Parity must be 0,1,or 2"},
        {&Settings::stop_bits, 0, "Stop bits must be 1 or 2"},
        {&Settings::rx_hilite, 2, "Highlight toggle code incorrect"},
        {&Settings::sound, -1, " Sound toggle incorrect"},
        {&Settings::prt_log, 2, " Print toggle incorrect"},
        {&Settings::disk_log, 2, " File capture toggle incorrect"},
        {&Settings::log_mode, 2, "File Capture append flag incorrect"},
        {&Settings::mac_err, 2, "Macro Error flag inccorect"},
        {&Settings::wrap_col, 257, "Word Wrap Point must be between 0 and 256."},
        {&Settings::wrap_col, -1, "Word Wrap Point must be between 0 and 256."},
        {&Settings::xflow, 2, "Xflow flag inccorect"},
        {&Settings::prt_num, 3, " Printer error #3,  Not 1 or 2 or 3 "},
        {&Settings::prt_num, -2, " Printer error #-2,  Not 1 or 2 or 3 "},
    };
    for (const Case& c : cases) {
        // Cleared and loaded again for each row; otherwise the bad value of an earlier row would
        // remain and its message could come first.
        cfg = Settings{};
        load(base_lines());
        cfg.*c.field = static_cast<int16_t>(c.bad);
        EXPECT_EQ(fault(), c.msg) << "bad value " << c.bad;
    }
}

TEST_F(SettingsFile, FirstFailingCheckWins) {
    load(base_lines());
    // Set in another order than they are checked: data_bits is tested before sound and xflow, so
    // its message is the one returned.
    cfg.xflow = 5;
    cfg.data_bits = 9;
    cfg.sound = 7;
    EXPECT_EQ(fault(), "Data bits must be 7 or 8");
    EXPECT_EQ(cfg.port, 2) << "checking changes nothing";

    cfg = Settings{};
    load(base_lines());
    cfg.port = 5;
    cfg.baud = 1;
    EXPECT_EQ(fault(), " Port # must be 1 for com1: or 2 for com2:\r\n\r\n ");
    EXPECT_EQ(cfg.port, 5) << "a failed port check leaves port as read";
}

// Checking twice gives the same answer: only ini_convert makes the port
// 0-based, once the checks have passed.
TEST_F(SettingsFile, CheckIsAQueryConvertIsSeparate) {
    // The repeated call would fail if the check converted the port itself: COM1 would turn from 1
    // into 0 and be refused the second time.
    load(base_lines());
    EXPECT_EQ(fault(), "");
    EXPECT_EQ(fault(), "");
    EXPECT_EQ(cfg.port, 2);
    ini_convert();
    EXPECT_EQ(cfg.port, 1);
}

// Values on the edge of their checks, read from the file.
TEST_F(SettingsFile, AcceptedAndRefusedFromTheFile) {
    // line is the index into the list, counted from 0, so 8 means the printer line, the ninth in
    // the file.
    struct Case {
        int line;
        const char* text;
        const char* msg;
    };
    // Both sides of each limit: wrap_col passes with 0 and 256 and fails with 257, and the printer
    // number passes from 0 to 3 and fails with 4 and -1. The short row starting with port 0 has
    // several bad values and gets the port message, the first check.
    const Case cases[] = {
        {0, "2, 9600, 8, 0, 1, 1024, 256, 0, 0, 26, 0, 0, 1", ""},
        {0, "1, 19200, 7, 2, 2, 1024, 256, 0, 0, 26, 0, 0, 0", ""},
        {0, "1, 110, 7, 1, 2, 1024, 256, 0, 0, 26, 0, 0, 0", ""},
        {0, "1, 38400, 8, 0, 1, 1024, 256, 0, 0, 26, 0, 0, 1",
         "Speed must be 110, 300, 600, 1200, 2400, 4800 or 9600 or 19200"},
        {0, "0, 38400, 9, 9, 9", " Port # must be 1 for com1: or 2 for com2:\r\n\r\n "},
        {0, "3, 9600, 8, 0, 1, 1024, 256, 0, 0, 26, 0, 0, 1",
         " Port # must be 1 for com1: or 2 for com2:\r\n\r\n "},
        {1, "12,2,1,0,1,0,0,256,1,1,5,3,2,1,0,1,30,1,0", ""},
        {1, "12,2,1,0,1,0,0,257,1,1,5,3,2,1,0,1,30,1,0",
         "Word Wrap Point must be between 0 and 256."},
        {1, "12,2,1,0,1,0,0,0,1,1,5,3,2,1,0,1,30,1,0", ""},
        {8, "0, 999, 999, 999, 999, 999, 999, 999, 999, 999, 999, 999, 999", ""},
        {8, "3, 999", ""},
        {8, "4, 999", " Printer error #3,  Not 1 or 2 or 3 "},
        {8, "-1, 999", " Printer error #-2,  Not 1 or 2 or 3 "},
    };
    for (const Case& c : cases) {
        Lines l = base_lines();
        l[c.line] = c.text;
        cfg = Settings{};
        load(l);
        EXPECT_EQ(fault(), c.msg) << c.text;
    }
}

TEST_F(SettingsFile, MacroErrorFlagOnePasses) {
    load(base_lines());
    EXPECT_EQ(cfg.mac_err, 1);
    // When the checks pass, check_ini returns 0 and has converted the port as well, from 2 to 1. A
    // caller must not run ini_convert after it, or the port would be off by one.
    EXPECT_EQ(check_ini(), 0);
    EXPECT_EQ(cfg.port, 1);
}

// A death test can match only what the child writes to standard error, so the console text is
// copied there. The brackets mark where it ends, which lets a pattern with "\\]" prove that
// nothing follows the message.
void dump_console() {
    const std::string& t = pc_con_text();
    fprintf(stderr, "[%s]", t.c_str());
    fflush(stderr);
}

// check_ini itself: the message on DOS standard output, then exit status 1.
TEST_F(SettingsFile, CheckIniEndsWithStatusOne) {
    // In this style the child starts the test program again and runs this test from its beginning
    // up to the EXPECT_EXIT. So load runs in the child too, and has removed its directory before
    // the process ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    load(base_lines());
    cfg.data_bits = 5;
    // The exit hook is registered inside the statement, so it is set in the child and not in the
    // test process itself.
    EXPECT_EXIT(
        {
            pc_on_exit(dump_console);
            check_ini();
        },
        ::testing::ExitedWithCode(1), "Data bits must be 7 or 8\\]");
    // data_bits is still 5 here, but the port is checked first, so the port message is the one
    // expected.
    cfg.port = 9;
    EXPECT_EXIT(
        {
            pc_on_exit(dump_console);
            check_ini();
        },
        ::testing::ExitedWithCode(1), " Port # must be 1 for com1: or 2 for com2:\r\n\r\n \\]");
}

// The size of the read that takes a line of the file.
size_t read_size(int line) {
    if (line == 12 || (line >= 14 && line <= 17)) return 75;
    // The 30 key macros and the nine level-three lines, where the 80 covers label, comma and macro
    // together.
    if (line >= 18 && line <= 56) return 80;
    // The number lines at the end have room for 25 characters and CR LF.
    if (line >= 57) return 28;
    return 60;
}

// The sample shipped with the program: every line valid and where it belongs.
TEST_F(SettingsFile, SampleFileIsValid) {
    const std::string path = std::string(TALVORN_SOURCE_DIR) + "/samples/talvorn.ini";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int lines = 0;
    // Walks the raw bytes without the reader, so a fault in the sample is reported by its line
    // number and not as a shifted field later on.
    for (size_t at = 0; at < bytes.size(); ++lines) {
        size_t lf = bytes.find('\n', at);
        ASSERT_NE(lf, std::string::npos) << "line " << lines + 1 << " has no line end";
        // At least one byte must stand before the LF. This also keeps the look at lf - 1 within
        // the current line.
        ASSERT_GT(lf, at) << "line " << lines + 1;
        EXPECT_EQ(bytes[lf - 1], '\r') << "line " << lines + 1 << " ends in CR LF";
        size_t n = read_size(lines + 1);
        // The length includes the LF, and a read of n delivers n - 1 bytes. A text line of 57
        // characters and CR LF gives 59, which just fits a read of 60.
        EXPECT_LE(lf + 1 - at, n - 1) << "line " << lines + 1 << " fits its read";
        at = lf + 1;
    }
    EXPECT_EQ(lines, 65);

    load(bytes);
    EXPECT_EQ(fault(), "");
    ini_convert();
    EXPECT_EQ(cfg.port, 0) << "COM1";
    EXPECT_EQ(cfg.baud, 9600);
    EXPECT_EQ(cfg.data_bits, 8);
    EXPECT_EQ(cfg.parity, 0);
    EXPECT_EQ(cfg.stop_bits, 1);
    EXPECT_EQ(cfg.rx_bufsz, 16384);
    EXPECT_EQ(cfg.tx_bufsz, 2048);
    EXPECT_EQ(cfg.xflow, 1);
    EXPECT_EQ(cfg.recall_lines, 200);
    EXPECT_EQ(cfg.timer_on, 0);
    // Labels must be padded to six characters in the sample; a shorter one would swallow the comma
    // after it and stop the matching of its line.
    EXPECT_EQ(std::strlen(cfg.f2_label), 6u);
    EXPECT_EQ(std::strlen(cfg.f3_label), 6u);
    EXPECT_EQ(std::strlen(cfg.f5_label), 6u);
    for (const auto& label : cfg.lev3_label) EXPECT_EQ(std::strlen(label), 6u) << label;
    // A macro that ends in CR LF was matched past its comma and taken whole. One cut short by its
    // read would lack the LF.
    for (const auto& mac : cfg.lev3_mac) {
        size_t n = std::strlen(mac);
        EXPECT_TRUE(n >= 2 && mac[n - 2] == '\r' && mac[n - 1] == '\n') << mac;
    }
    // Fields that are 0 in a fresh Settings, so a value other than 0 must have come from the file.
    EXPECT_NE(cfg.alert1_snd[0], 0) << "alert 1 has its window";
    EXPECT_NE(cfg.hilite_attr, 0) << "line 65 was reached in step";
}

// Random bytes, weighted towards line ends, separators, figures and NULs:
// whatever the file holds, every text stays terminated within its field.
TEST_F(SettingsFile, RandomFilesReadSafely) {
    // A fixed seed gives the same sequence on each run, so the round number in a failure is enough
    // to find the file again.
    std::mt19937 rng(20240611);
    // CR, LF and comma are listed more than once to be picked more often. The literal is split
    // after \xff because the A that follows is a hex digit and would be read as part of the
    // escape.
    const char alphabet[] =
        "\r\n\n,,, 0123456789-+\t\x1f\x7f\x80\xff"
        "AZaz%|^~\\";
    // Both bounds of this distribution can be drawn, so sizeof - 1 includes the index of the
    // terminating NUL.
    std::uniform_int_distribution<int> pick(0,
                                            sizeof alphabet - 1);  // the terminator stands for NUL
    std::uniform_int_distribution<int> any(0, 255);
    // The lengths run from an empty file to more than the 4402 bytes that 65 full reads can take,
    // so files that end early and files that outlast the reader both occur.
    std::uniform_int_distribution<int> len(0, 6000);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(static_cast<size_t>(len(rng)), '\0');
        // Rounds 0, 4, 8 and so on draw from all 256 byte values; the others use the weighted
        // alphabet, which gets further into the patterns.
        for (char& b : bytes)
            b = static_cast<char>(round % 4 == 0 ? any(rng) : alphabet[pick(rng)]);
        cfg = Settings{};
        load(bytes);
        // Comes first, since the validator and the string functions below rely on terminated
        // texts. An ASSERT ends the test at the first bad round.
        ASSERT_EQ(unended_text(), nullptr) << "round " << round;
        ASSERT_GE(cfg.timer_min, 2);
        ASSERT_LE(cfg.timer_min, 99);
        ASSERT_EQ(cfg.brk_len, 5);
        char buf[80];
        const char* m = ini_fault(buf, sizeof buf);
        if (m) {
            // Strictly less, because the terminator must fit in buf as well.
            ASSERT_LT(std::strlen(m), sizeof buf);
        }
    }
}

}  // namespace
