// Code page 437 on the terminal: the Unicode look-alikes in a UTF-8
// locale, printable ASCII stand-ins otherwise, and never a control byte
// of the video memory as a control on the terminal.
#include "host_test_util.h"

namespace {

enum Mark { kDrawn = 1 };

// Every byte once: cell (b / 64, b % 64) holds byte b.
void paint_bytes(Video& v) {
    paint_blank(v);
    for (int b = 0; b < 256; ++b) v.ch[b / 64][b % 64] = static_cast<uint8_t>(b);
    v.crow = 10;
    v.ccol = 0;
}

void bytes_child() {
    child_start();
    child_paint(paint_bytes);
    child_mark(kDrawn);
    pc_exit(0);
}

struct GlyphCase {
    uint8_t byte;
    char32_t unicode;
    char ascii;
};

// Written out from the code page's chart, apart from the backend's tables.
const GlyphCase kGlyphs[] = {
    {0x00, U' ', ' '},      {0x01, U'\u263A', 'o'}, {0x07, U'\u2022', '.'}, {0x0A, U'\u25D9', '#'},
    {0x0D, U'\u266A', 'd'}, {0x1B, U'\u2190', '<'}, {0x41, U'A', 'A'},      {0x7F, U'\u2302', '^'},
    {0x81, U'\u00FC', 'u'}, {0x9B, U'\u00A2', 'c'}, {0xB0, U'\u2591', '#'}, {0xB3, U'\u2502', '|'},
    {0xC4, U'\u2500', '-'}, {0xC9, U'\u2554', '+'}, {0xCD, U'\u2550', '-'}, {0xBA, U'\u2551', '|'},
    {0xDB, U'\u2588', '#'}, {0xE0, U'\u03B1', 'a'}, {0xE1, U'\u00DF', 'B'}, {0xFE, U'\u25A0', '#'},
    {0xFF, U'\u00A0', ' '},
};

struct Locale {
    const char* name;
    bool utf8;
};

void PrintTo(const Locale& c, std::ostream* os) {
    *os << c.name;
}

const Locale kLocales[] = {{"C.UTF-8", true}, {"C", false}};

class GlyphTest : public ::testing::TestWithParam<Locale> {
   protected:
    void SetUp() override {
        TermEnv env;
        env.locale = GetParam().name;
        ASSERT_TRUE(run_.start(env, bytes_child)) << run_.why();
        Step s;
        ASSERT_TRUE(run_.until(kDrawn, &s)) << run_.why();
        bytes_ = s.bytes;
        model_.feed(bytes_);
    }

    PtyRun run_;
    TermModel model_;
    std::string bytes_;
};

TEST_P(GlyphTest, EveryByteShowsAsItsGlyph) {
    Video want{};
    paint_bytes(want);
    EXPECT_TRUE(shows(model_, want, Palette::Sixteen, GetParam().utf8));
    EXPECT_TRUE(model_.unknown.empty()) << model_.unknown[0] << ": a control went out raw";
    EXPECT_EQ(model_.bells, 0) << "07h shows as a glyph, it does not ring";
    if (GetParam().utf8) return;
    for (size_t i = 0; i < bytes_.size(); ++i) {  // outside UTF-8: ASCII only
        unsigned char b = static_cast<unsigned char>(bytes_[i]);
        ASSERT_LT(b, 0x80) << "at " << i << ": " << visible(bytes_.substr(i > 20 ? i - 20 : 0, 40));
    }
}

TEST_P(GlyphTest, GlyphsFromTheChart) {
    for (const GlyphCase& g : kGlyphs) {
        char32_t want = GetParam().utf8 ? g.unicode : static_cast<char32_t>(g.ascii);
        EXPECT_EQ(static_cast<uint32_t>(model_.at(g.byte / 64, g.byte % 64).ch),
                  static_cast<uint32_t>(want))
            << "byte " << std::hex << int(g.byte);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, GlyphTest, ::testing::ValuesIn(kLocales),
                         [](const ::testing::TestParamInfo<Locale>& i) {
                             return std::string(i.param.utf8 ? "Utf8" : "Ascii");
                         });

// Files of a locale's tables mapped into this process (LC_CTYPE, the gconv
// cache).
int64_t locale_files_mapped() {
    FILE* f = fopen("/proc/self/maps", "re");
    if (!f) return -1;
    int64_t n = 0;
    char line[512];
    while (fgets(line, sizeof line, f))
        if (strstr(line, "/locale/") || strstr(line, "/gconv/")) ++n;
    fclose(f);
    return n;
}

void locale_child() {
    child_start();
    child_paint(paint_bytes);
    child_mark(kDrawn, locale_files_mapped());
    pc_exit(0);
}

// The backend reads the user's locale, then runs in the C locale: the
// tables the C library loads for it (and never unloads) are not kept in
// the running terminal's memory.
TEST(LocaleTest, ItsTablesAreNotKeptMapped) {
    ASSERT_EQ(locale_files_mapped(), 0) << "the test process has a locale loaded already";
    PtyRun run;
    TermEnv env;
    env.locale = "C.UTF-8";
    ASSERT_TRUE(run.start(env, locale_child)) << run.why();
    Step s;
    ASSERT_TRUE(run.until(kDrawn, &s)) << run.why();
    EXPECT_EQ(s.value, 0) << "files of the locale stay mapped";
    EXPECT_NE(s.bytes.find("\u2500"), std::string::npos)
        << "the box drawing look-alike is missing: the UTF-8 locale was not seen";
}

}  // namespace
