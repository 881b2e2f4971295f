/*
 * Drives get_data, the one-line entry field, by queuing key words with keys() and then calling it,
 * so a whole session plays before the call returns. Each script ends with Enter, Esc or
 * Ctrl-Break, which closes the field. The checks compare the returned key, the caller's target,
 * and the screen pictures and bell count gathered by the scripted host. The completion tests also
 * build a directory of known entries and make it current, which is state of the whole process and
 * has to be put back.
 */
#include <cstring>

#include "screen.h"

namespace {

using wtest::KitTest;
using wtest::Snapshot;

// The left side is taken by value, so a key list in a const case table can be extended with Enter
// while the table keeps its own list.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(KitTest, PrefilledDirectoryIsExtended) {
    char name[89] = "C:\\MAC\\";
    keys(wtest::typed("M1.TLM") + std::vector<uint16_t>{wtest::kEnter});
    EXPECT_EQ(get_data(10, 5, "Enter Macro File Name:", def_pic('X', 30), GD_FILE, name), K_CR);
    EXPECT_STREQ(name, "C:\\MAC\\M1.TLM");
    // The first picture shows the field before a key has taken effect. The 22 characters of the
    // prompt start at column 5, so the field starts at 27; its 30 cells end at 56 and column 57 is
    // plain 0x07 again. The 7 characters of the prefix put the cursor at 34.
    const Snapshot& s = host->shots[0];
    EXPECT_EQ(cells_text(s.ch, 10, 5, 22), "Enter Macro File Name:");
    EXPECT_EQ(s.at[10][5], 0x07);
    EXPECT_EQ(cells_text(s.ch, 10, 27, 8), "C:\\MAC\\ ");
    EXPECT_EQ(s.at[10][27], 0x70);
    EXPECT_EQ(s.at[10][56], 0x70) << "the field is 30 wide";
    EXPECT_EQ(s.at[10][57], 0x07);
    EXPECT_EQ(s.crow, 10);
    EXPECT_EQ(s.ccol, 34) << "cursor after the prefix";
    EXPECT_TRUE(s.cursor_on);
}

TEST_F(KitTest, EditingKeys) {
    using namespace wtest;
    // Entry starts out inserting, and Ins switches to overwriting and back. In the second case X
    // overwrites b, giving "aXcdef", and after the second Ins the Y is inserted before c. In the
    // third, Backspace leaves "abcde", two Lefts put the cursor behind c, and Backspace removes c.
    // Moving or deleting past either end does nothing, so four Lefts in "abc" stop at the start.
    struct Case {
        const char* start;
        std::vector<uint16_t> keys;
        const char* result;
    } cases[] = {
        {"abcdef", {kHome, kDel}, "bcdef"},
        {"abcdef", {kHome, kRight, kIns, 'X', kIns, 'Y'}, "aXYcdef"},
        {"abcdef", {kBackspace, kLeft, kLeft, kBackspace}, "abde"},
        {"abc", {kHome, 'Z', kEnd, '!'}, "Zabc!"},
        {"abc", {kLeft, kLeft, kLeft, kLeft, kBackspace, 'q'}, "qabc"},
        {"abc", {kRight, kDel, 'd'}, "abcd"},
        {"", {kBackspace, kDel, 'a'}, "a"},
        {"0123456789", {kEnd, 'x'}, "0123456789"},  // full: nothing more goes in
        {"0123456789", {kIns, kHome, 'x', 'y'}, "xy23456789"},
    };
    for (const Case& c : cases) {
        // Room for the 10 characters of the picture and the closing zero.
        char buf[11];
        strcpy(buf, c.start);
        keys(c.keys + std::vector<uint16_t>{kEnter});
        EXPECT_EQ(get_data(3, 50, "Text:", def_pic('X', 10), GD_TEXT, buf), K_CR);
        EXPECT_STREQ(buf, c.result) << c.start;
    }
}

// The value a field shows is an offer: the first character typed replaces
// it, an editing key edits it, and a directory prefix of a file name is
// extended.
TEST_F(KitTest, OfferedValueAndTheFirstKey) {
    using namespace wtest;
    // An editing key ends the offer even when it changes nothing: Right and Del at the end of
    // "a.txt" leave the text alone, yet the x after them is appended. Left does move, so x lands
    // before the last t and gives "a.txxt". Ctrl-U empties the field wherever the cursor is, and a
    // directory prefix goes too.
    struct Case {
        int kind;
        const char* start;
        std::vector<uint16_t> keys;
        const char* result;
    } cases[] = {
        {GD_FILE, "TALVORN.LOG", typed("day1.log"), "day1.log"},
        {GD_FILE, "a.txt", typed("b.bin"), "b.bin"},
        {GD_FILE, "C:\\LOG\\", typed("day1.log"), "C:\\LOG\\day1.log"},
        {GD_FILE, "logs/", typed("x"), "logs/x"},
        {GD_FILE, "a.txt", {kBackspace, 'x'}, "a.txx"},
        {GD_FILE, "a.txt", {kHome, 'b'}, "ba.txt"},
        {GD_FILE, "a.txt", {kEnd, 'x'}, "a.txtx"},
        {GD_FILE, "a.txt", {kLeft, 'x'}, "a.txxt"},
        {GD_FILE, "a.txt", {kRight, 'x'}, "a.txtx"},
        {GD_FILE, "a.txt", {kDel, 'x'}, "a.txtx"},
        {GD_FILE, "a.txt", {kCtrlU, 'q'}, "q"},
        {GD_FILE, "C:\\LOG\\", {kCtrlU}, ""},
        {GD_FILE, "abc", {kHome, kCtrlU, 'x', kCtrlU, 'y'}, "y"},
        {GD_TEXT, "NO CARRIER", typed("RING"), "RING"},
        {GD_TEXT, "ab/", typed("c"), "c"},  // a directory only in a file name
        {GD_TEXT, "NO CARRIER", {kEnd, ' ', '2'}, "NO CARRIER 2"},
        {GD_TEXT, "x", {kCtrlU}, ""},
        {GD_TEXT, "old", {kTab, 'n'}, "n"},  // Tab is no character and no edit
    };
    for (const Case& c : cases) {
        char buf[41];
        strcpy(buf, c.start);
        keys(c.keys + std::vector<uint16_t>{kEnter});
        EXPECT_EQ(get_data(3, 20, "Name:", def_pic('X', 40), c.kind, buf), K_CR);
        EXPECT_STREQ(buf, c.result) << c.start << " kind " << c.kind;
    }
}

// Esc still writes the edited text to the target, so a caller that wants to cancel has to go by
// the returned K_ESC and not by the buffer.
TEST_F(KitTest, EscKeepsTheReplacedOffer) {
    char buf[41] = "TALVORN.LOG";
    keys(wtest::typed("day1.log") + std::vector<uint16_t>{wtest::kEsc});
    EXPECT_EQ(get_data(10, 5, "Log Name, 'CR' defaults:", def_pic('X', 40), GD_FILE, buf), K_ESC);
    EXPECT_STREQ(buf, "day1.log");
}

// Of the six characters four fit; e and f are refused with a bell each, which makes the two bells.
// The buffer has just the fifth byte left for the closing zero.
TEST_F(KitTest, FieldLengthBoundsTheText) {
    char buf[5] = "";
    keys(wtest::typed("abcdef") + std::vector<uint16_t>{wtest::kEnter});
    get_data(0, 0, "Macro:", def_pic('X', 4), GD_TEXT, buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(host->bells, 2);
}

// The first Backspace turns the offer into text being edited, so T, X and T are added to
// "TALVORN." and do not replace it.
TEST_F(KitTest, EscKeepsWhatWasTyped) {
    char buf[41] = "TALVORN.LOG";
    keys({wtest::kBackspace, wtest::kBackspace, wtest::kBackspace, 'T', 'X', 'T', wtest::kEsc});
    EXPECT_EQ(get_data(10, 5, "Log Name, 'CR' defaults:", def_pic('X', 40), GD_TEXT, buf), K_ESC);
    EXPECT_STREQ(buf, "TALVORN.TXT");
}

// The target holds 56 characters and the field 40. With no edit made nothing is written back;
// storing the field's text here would cut the name.
TEST_F(KitTest, UntouchedFieldLeavesALongerTargetWhole) {
    char buf[89];
    std::string longname = "/a/very/long/log/directory/name/that/is/long/TALVORN.LOG";
    strcpy(buf, longname.c_str());
    keys({wtest::kEnter});
    get_data(10, 5, "Log Name, 'CR' defaults:", def_pic('X', 40), GD_TEXT, buf);
    EXPECT_EQ(std::string(buf), longname);
}

TEST_F(KitTest, ShortNumbers) {
    using namespace wtest;
    // The value takes part as text until the entry ends. A minus uses up one of the picture's
    // places, so "-5" fills "99", and an emptied field is stored as 0. 99999 does not fit an
    // int16_t and becomes 32767, not a wrapped number.
    struct Case {
        int16_t start;
        const char* pic;
        std::vector<uint16_t> keys;
        int16_t result;
    } cases[] = {
        {12, "99", {'1', '4'}, 14},  // the first figure replaces the value
        {12, "99", {}, 12},          // Enter alone keeps it
        {10, "99", {'a', '5'}, 5},   // letters are refused
        {0, "999", {'3', '0', '0'}, 300},
        {5, "99", {kBackspace}, 0},  // emptied
        {5, "99", {'-', '5'}, -5},
        {7, "99", {kEnd, '3'}, 73},                      // editing first keeps the value
        {7, "99", {'1', '-'}, 1},                        // a minus only in front
        {0, "99999", {'9', '9', '9', '9', '9'}, 32767},  // clamped to 16 bits
        {12, "99", {kCtrlU, '3'}, 3},                    // Ctrl-U empties
        {12, "99", {kCtrlU}, 0},
    };
    for (const Case& c : cases) {
        int16_t v = c.start;
        keys(c.keys + std::vector<uint16_t>{kEnter});
        get_data(3, 50, "Split Screen At:", c.pic, GD_INT, &v);
        EXPECT_EQ(v, c.result) << c.start << " " << c.pic;
    }
}

// Eight figures exceed 16 bits, so the target must be an int32_t and the kind GD_LONG. The prompt
// is 11 characters from column 15, which puts the field at column 26.
TEST_F(KitTest, LongNumber) {
    int32_t size = 0;
    keys(wtest::typed("12345678") + std::vector<uint16_t>{wtest::kEnter});
    get_data(5, 15, " File Size:", def_pic('9', 8), GD_LONG, &size);
    EXPECT_EQ(size, 12345678);
    const Snapshot& s = host->shots[0];
    EXPECT_EQ(cells_text(s.ch, 5, 26, 8), "0       ") << "the target's value is shown";
    // A second entry closed by Enter alone has to keep all eight figures.
    keys({wtest::kEnter});
    get_data(5, 15, " File Size:", def_pic('9', 8), GD_LONG, &size);
    EXPECT_EQ(size, 12345678);
}

// The picture limits which characters are accepted, while GD_TEXT decides how they are stored.
// Without a conversion to a number the leading zeros survive.
TEST_F(KitTest, FiguresOnlyInATextField) {
    char num[5] = "";
    keys(wtest::typed("0a07") + std::vector<uint16_t>{wtest::kEnter});
    get_data(8, 50, "Enter Msg #", def_pic('9', 4), GD_TEXT, num);
    EXPECT_STREQ(num, "007") << "kept as typed, letters refused";
}

TEST_F(KitTest, EntryPutsBackTheScreenAndTheCursor) {
    paint_screen();
    // A copy, not a reference: the entry draws on the live screen, and the comparison needs the
    // cells as they were before it.
    Video before = pc_vid();
    // The field shows the cursor while it is open, so starting with it hidden proves that the
    // former state comes back and not just a visible cursor.
    csr_hide();
    char buf[61] = "";
    keys(wtest::typed("NO CARRIER") + std::vector<uint16_t>{wtest::kEnter});
    get_data(5, 5, "Alert #1:", def_pic('X', 60), GD_TEXT, buf);
    EXPECT_STREQ(buf, "NO CARRIER");
    EXPECT_EQ(memcmp(before.ch, pc_vid().ch, sizeof before.ch), 0);
    EXPECT_EQ(memcmp(before.at, pc_vid().at, sizeof before.at), 0);
    EXPECT_FALSE(pc_cursor_visible());
    EXPECT_EQ(pc_vid().crow, before.crow);
    EXPECT_EQ(pc_vid().ccol, before.ccol);
}

TEST_F(KitTest, FieldPastTheRightEdgeScrollsSideways) {
    char buf[89] = "";
    std::string typed_text;
    for (int i = 0; i < 40; ++i) typed_text.push_back(static_cast<char>('A' + i % 26));
    // Home follows the 40 characters to bring the scrolled text back to its start before Enter.
    keys(wtest::typed(typed_text.c_str()) + std::vector<uint16_t>{wtest::kHome, wtest::kEnter});
    get_data(10, 35, "Enter File Name:", def_pic('X', 40), GD_TEXT, buf);
    EXPECT_EQ(std::string(buf), typed_text);
    const auto& s = host->shots;
    // One picture per key waited for: 40 characters, Home and Enter. Picture i therefore shows the
    // result of the first i keys.
    ASSERT_EQ(s.size(), 42u);
    // The 16 characters of the prompt from column 35 leave the field columns 51 to 79, which is 29
    // cells for 40 characters.
    EXPECT_EQ(s[0].ccol, 51);
    // With all 40 places taken the cursor rests on the last character instead of behind it, so
    // both are at column 79.
    EXPECT_EQ(s[40].ch[10][79], static_cast<uint8_t>(typed_text[39]));
    EXPECT_EQ(s[40].ccol, 79);
    EXPECT_EQ(cells_text(s[41].ch, 10, 51, 29), typed_text.substr(0, 29)) << "Home shows the start";
    EXPECT_EQ(s[41].ccol, 51);
}

TEST_F(KitTest, CtrlBreakEndsTheEntryAndStaysWaiting) {
    char buf[10] = "x";
    // Key word 0 is Ctrl-Break. It stays in the queue, so an outer wait sees it too; whoever
    // handles it in the end has to take it out.
    keys({wtest::kEnd, 'y', 0});
    EXPECT_EQ(get_data(0, 0, "Macro:", def_pic('X', 9), GD_TEXT, buf), K_BREAK);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(kbd_count(), 1);
}

TEST_F(KitTest, BadArgumentsLeaveTheTarget) {
    char buf[10] = "keep";
    // Bad here are in turn the row, the prompt, the picture and the kind. The test queues no keys,
    // and 0 tells a refusal from an entry ended by a key.
    EXPECT_EQ(get_data(25, 0, "p", "XX", GD_TEXT, buf), 0);
    EXPECT_EQ(get_data(0, 0, nullptr, "XX", GD_TEXT, buf), 0);
    EXPECT_EQ(get_data(0, 0, "p", "", GD_TEXT, buf), 0);
    EXPECT_EQ(get_data(0, 0, "p", "XX", 7, buf), 0);
    EXPECT_STREQ(buf, "keep");
}

// Tab in a file name completes it from the directory the text names.
class CompletionTest : public wtest::FileKitTest {
   protected:
    // Where the process stood before the test; TearDown returns there.
    std::string old_cwd;

    void SetUp() override {
        // The base goes up first here and comes down last in TearDown, so its directory outlasts
        // everything done inside it.
        FileKitTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        old_cwd = cwd;
        // "logs" has to come before "logs/old", since mkdir creates one level at a time.
        for (const char* d : {"logs", "logs/old"}) ASSERT_EQ(mkdir(path(d).c_str(), 0755), 0);
        for (const char* f : {"MACRO1.TLM", "MACRO2.TLM", "menu.txt", "Notes.txt", ".hidden",
                              "logs/day1-notes.log", "xmodem-received-file.bin"})
            std::ofstream(path(f)) << "x";
        // The cases name files without a full path, so they resolve against the current directory.
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override {
        // Undoes the drive root DriveRootAndTheFieldLength sets, here so that it happens even when
        // an ASSERT ends that test early.
        dos_set_root(nullptr);
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        FileKitTest::TearDown();
    }
};

TEST_F(CompletionTest, TabCompletesAndCycles) {
    using namespace wtest;
    // The first Tab fills in what the matches share; further Tabs step through them. When a single
    // directory matches, it is completed with its separator and the next Tab looks inside it: "lo"
    // gives "logs/", then the two entries there share nothing, then the first of them appears.
    struct Case {
        const char* start;
        int tabs;
        const char* result;
        int bells;
    } cases[] = {
        {"MAC", 1, "MACRO", 0},  // the prefix the matches share
        {"mac", 1, "MACRO", 0},  // without regard to case, spelled as on disk
        {"m", 1, "m", 0},        // "MACRO", "menu.txt": spelled differently, kept as typed
        {"MAC", 2, "MACRO1.TLM", 0},
        {"MAC", 3, "MACRO2.TLM", 0},
        {"MAC", 4, "MACRO1.TLM", 0},  // round again
        {"n", 1, "Notes.txt", 0},
        {"lo", 1, "logs/", 0},                      // a directory with its separator
        {"lo", 2, "logs/", 0},                      // "day1-notes.log", "old/"
        {"lo", 3, "logs/day1-notes.log", 0},        // cycling inside it
        {"LOGS\\D", 1, "LOGS\\day1-notes.log", 0},  // DOS separators, case
        {"LOGS\\O", 1, "LOGS\\old\\", 0},           // its separator kept
        {"C:lo", 1, "C:logs\\", 0},                 // a drive: the DOS separator
        {"xm", 1, "xmodem-received-file.bin", 0},   // a long name
        {"", 2, "MACRO1.TLM", 0},                   // everything but hidden entries
        {".", 1, ".hidden", 0},
        {"zz", 1, "zz", 1},  // no match: a beep
        {"nodir/x", 1, "nodir/x", 1},
        {"TALVORN.LOG", 1, "TALVORN.LOG", 1},  // an offer kept
    };
    for (const Case& c : cases) {
        char buf[41];
        strcpy(buf, c.start);
        // One host serves all the cases, so the count has to start again for each.
        host->bells = 0;
        // The parentheses matter: they ask for that many copies of kTab, where braces would mean a
        // list of two key words.
        keys(std::vector<uint16_t>(static_cast<size_t>(c.tabs), kTab) +
             std::vector<uint16_t>{kEnter});
        EXPECT_EQ(get_data(10, 35, "Enter File Name:", def_pic('X', 40), GD_FILE, buf), K_CR);
        EXPECT_STREQ(buf, c.result) << c.start << " " << c.tabs << " tabs";
        EXPECT_EQ(host->bells, c.bells) << c.start << " " << c.tabs << " tabs";
    }
}

TEST_F(CompletionTest, TypingAfterATabGoesOn) {
    using namespace wtest;
    char buf[41] = "MAC";
    // Tab makes "MAC" into "MACRO" and counts as an edit in a file name, so the 3 is appended. In
    // a GD_TEXT field, Tab leaves the offer to be replaced.
    keys({kTab, '3', kTab, kEnter});
    get_data(10, 35, "Enter File Name:", def_pic('X', 40), GD_FILE, buf);
    EXPECT_STREQ(buf, "MACRO3") << "the completed text is extended, the next Tab finds nothing";
    EXPECT_EQ(host->bells, 1);
}

TEST_F(CompletionTest, DriveRootAndTheFieldLength) {
    using namespace wtest;
    dos_set_root(dir.c_str());
    // Standing in "logs", where no entry begins with "ma", shows that the lookup starts at the
    // drive's root.
    ASSERT_EQ(chdir("logs"), 0);
    char buf[41] = "C:\\ma";
    keys({kTab, kTab, kEnter});
    get_data(10, 35, "Enter File Name:", def_pic('X', 40), GD_FILE, buf);
    EXPECT_STREQ(buf, "C:\\MACRO1.TLM") << "rooted at the drive, not the current directory";
    // Names that do not fit the field are no matches.
    strcpy(buf, "C:\\xm");
    // "C:\xmodem-received-file.bin" needs 27 places and the field has 10, so the text stays as
    // typed. The one bell comes from this Tab; the two Tabs before it found matches.
    keys({kTab, kEnter});
    get_data(10, 35, "Enter File Name:", def_pic('X', 10), GD_FILE, buf);
    EXPECT_STREQ(buf, "C:\\xm");
    EXPECT_EQ(host->bells, 1);
}

TEST(Pictures, RepeatTheCharacterAndStayValidForAFewCalls) {
    // The first picture is read again after the second call, so the two results must not share a
    // buffer. They are not freed by the caller, and an old one must not be kept for long.
    const char* a = def_pic('X', 40);
    const char* b = def_pic('9', 4);
    EXPECT_EQ(std::string(a), std::string(40, 'X'));
    EXPECT_STREQ(b, "9999");
    // The length is held between 1 and GD_PIC_MAX: 1000 is cut down and 0 still yields one
    // character.
    EXPECT_EQ(strlen(def_pic('X', 1000)), static_cast<size_t>(GD_PIC_MAX));
    EXPECT_STREQ(def_pic('X', 0), "X");
}

}  // namespace
