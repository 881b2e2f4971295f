/*
 * Drives get_data, the one-line field editor, with keys queued before the call, since the call
 * returns only when a key ends the entry or an argument is refused. Each test then checks up to
 * three results: the target variable, the returned end key and the screen. host->shots holds one
 * screen per key read, taken before that key acts, so shots[0] is the field as first drawn and
 * shots[n] shows the effect of the first n keys. The last test covers def_pic, which builds the
 * pictures that give a field its width and its permitted characters.
 */
#include <cstring>

#include "screen.h"

namespace {

using wtest::KitTest;
using wtest::Snapshot;

// Takes the left side by value, so the keys are appended to a copy and the caller's list, such as
// a table entry, stays unchanged.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The field follows the prompt with no gap: 22 characters from column 5 put it at column 27, and
// 30 cells end it at 56. The prefix has 7 characters, so the cursor starts at 27 + 7 = 34.
TEST_F(KitTest, PrefilledTextIsExtended) {
    char name[89] = "C:\\MAC\\";
    keys(wtest::typed("M1.TLM") + std::vector<uint16_t>{wtest::kEnter});
    EXPECT_EQ(get_data(10, 5, "Enter Macro File Name:", def_pic('X', 30), GD_TEXT, name), K_CR);
    EXPECT_STREQ(name, "C:\\MAC\\M1.TLM");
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
    // A field starts in insert mode and Ins toggles overwriting. In the second case Ins makes X
    // replace b, giving aXcdef, and the next Ins makes Y push in before c, giving aXYcdef. Moving
    // or deleting past either end does nothing. A full field refuses an insertion but still takes
    // an overwrite, as the last two cases show.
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
        {"0123456789", {'x'}, "0123456789"},  // full: nothing more goes in
        {"0123456789", {kIns, kHome, 'x', 'y'}, "xy23456789"},
    };
    for (const Case& c : cases) {
        // Ten characters, the width of the picture below, and the terminating zero.
        char buf[11];
        strcpy(buf, c.start);
        keys(c.keys + std::vector<uint16_t>{kEnter});
        EXPECT_EQ(get_data(3, 50, "Text:", def_pic('X', 10), GD_TEXT, buf), K_CR);
        EXPECT_STREQ(buf, c.result) << c.start;
    }
}

// The target needs one byte more than the picture is wide. Here e and f find the field full, and
// each is refused with one bell.
TEST_F(KitTest, FieldLengthBoundsTheText) {
    char buf[5] = "";
    keys(wtest::typed("abcdef") + std::vector<uint16_t>{wtest::kEnter});
    get_data(0, 0, "Macro:", def_pic('X', 4), GD_TEXT, buf);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(host->bells, 2);
}

// ESC does not undo the edits: the target is changed just as after Enter. Only the returned key
// tells a caller that the entry was abandoned, so it must be checked before the text is used.
TEST_F(KitTest, EscKeepsWhatWasTyped) {
    char buf[41] = "TALVORN.LOG";
    keys({wtest::kBackspace, wtest::kBackspace, wtest::kBackspace, 'T', 'X', 'T', wtest::kEsc});
    EXPECT_EQ(get_data(10, 5, "Log Name, 'CR' defaults:", def_pic('X', 40), GD_TEXT, buf), K_ESC);
    EXPECT_STREQ(buf, "TALVORN.TXT");
}

// The name has 56 characters and the field 40. Enter alone must not write the field back, or the
// name would be cut to what the field can hold.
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
    // The first accepted key decides what happens to the value shown: a figure or a minus replaces
    // it, an editing key keeps it for change. A refused letter does not count as that first key,
    // so a then 5 still turns 10 into 5. The minus takes up one of the picture's places.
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
    };
    for (const Case& c : cases) {
        int16_t v = c.start;
        keys(c.keys + std::vector<uint16_t>{kEnter});
        get_data(3, 50, "Split Screen At:", c.pic, GD_INT, &v);
        EXPECT_EQ(v, c.result) << c.start << " " << c.pic;
    }
}

// Eight figures need the 32-bit target. The second call starts from the value the first one
// stored, and Enter alone leaves it as it is.
TEST_F(KitTest, LongNumber) {
    int32_t size = 0;
    keys(wtest::typed("12345678") + std::vector<uint16_t>{wtest::kEnter});
    get_data(5, 15, " File Size:", def_pic('9', 8), GD_LONG, &size);
    EXPECT_EQ(size, 12345678);
    const Snapshot& s = host->shots[0];
    EXPECT_EQ(cells_text(s.ch, 5, 26, 8), "0       ") << "the target's value is shown";
    keys({wtest::kEnter});
    get_data(5, 15, " File Size:", def_pic('9', 8), GD_LONG, &size);
    EXPECT_EQ(size, 12345678);
}

// The picture limits which characters go in, while the type decides how they are stored. As text
// the leading zeros survive; a number would have come back as 7.
TEST_F(KitTest, FiguresOnlyInATextField) {
    char num[5] = "";
    keys(wtest::typed("0a07") + std::vector<uint16_t>{wtest::kEnter});
    get_data(8, 50, "Enter Msg #", def_pic('9', 4), GD_TEXT, num);
    EXPECT_STREQ(num, "007") << "kept as typed, letters refused";
}

TEST_F(KitTest, EntryPutsBackTheScreenAndTheCursor) {
    paint_screen();
    Video before = pc_vid();
    // Hidden before the call, so the check below proves that the caller's own cursor state comes
    // back and not simply a visible cursor.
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

// The 16-character prompt puts the field at column 51, which leaves 29 of its 40 cells on the
// screen. The 42 shots are 40 letters, Home and Enter, so s[40] is the full field scrolled to its
// end, with the cursor resting on the last letter, and s[41] is the view after Home.
TEST_F(KitTest, FieldPastTheRightEdgeScrollsSideways) {
    char buf[89] = "";
    std::string typed_text;
    for (int i = 0; i < 40; ++i) typed_text.push_back(static_cast<char>('A' + i % 26));
    keys(wtest::typed(typed_text.c_str()) + std::vector<uint16_t>{wtest::kHome, wtest::kEnter});
    get_data(10, 35, "Enter File Name:", def_pic('X', 40), GD_TEXT, buf);
    EXPECT_EQ(std::string(buf), typed_text);
    const auto& s = host->shots;
    ASSERT_EQ(s.size(), 42u);
    EXPECT_EQ(s[0].ccol, 51);
    EXPECT_EQ(s[40].ch[10][79], static_cast<uint8_t>(typed_text[39]));
    EXPECT_EQ(s[40].ccol, 79);
    EXPECT_EQ(cells_text(s[41].ch, 10, 51, 29), typed_text.substr(0, 29)) << "Home shows the start";
    EXPECT_EQ(s[41].ccol, 51);
}

// The break is seen but not taken from the queue, so the code that called get_data finds it too
// and can stop in turn. What was typed before it is kept.
TEST_F(KitTest, CtrlBreakEndsTheEntryAndStaysWaiting) {
    char buf[10] = "x";
    keys({'y', 0});
    EXPECT_EQ(get_data(0, 0, "Macro:", def_pic('X', 9), GD_TEXT, buf), K_BREAK);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(kbd_count(), 1);
}

// Each call has one bad argument: the row, the prompt, the picture, then the type. No key is
// queued, so the refusal has to come before any wait. The result 0 marks a refusal, not an end
// key.
TEST_F(KitTest, BadArgumentsLeaveTheTarget) {
    char buf[10] = "keep";
    EXPECT_EQ(get_data(25, 0, "p", "XX", GD_TEXT, buf), 0);
    EXPECT_EQ(get_data(0, 0, nullptr, "XX", GD_TEXT, buf), 0);
    EXPECT_EQ(get_data(0, 0, "p", "", GD_TEXT, buf), 0);
    EXPECT_EQ(get_data(0, 0, "p", "XX", 7, buf), 0);
    EXPECT_STREQ(buf, "keep");
}

// The first picture is compared only after the second is made, so the two calls must not share one
// buffer. Lengths are held between 1 and GD_PIC_MAX; a picture from def_pic is thus never empty,
// which get_data would refuse.
TEST(Pictures, RepeatTheCharacterAndStayValidForAFewCalls) {
    const char* a = def_pic('X', 40);
    const char* b = def_pic('9', 4);
    EXPECT_EQ(std::string(a), std::string(40, 'X'));
    EXPECT_STREQ(b, "9999");
    EXPECT_EQ(strlen(def_pic('X', 1000)), static_cast<size_t>(GD_PIC_MAX));
    EXPECT_STREQ(def_pic('X', 0), "X");
}

}  // namespace
