// PC attributes in the colours of 8- and 256-colour terminals and of a
// terminal without colours: the PC's order is not ANSI's, the bright
// foregrounds, and bit 7 as a bright background where there is one.
#include "host_test_util.h"

namespace {

enum Mark { kDrawn = 1 };

// Every attribute once, side by side, so that each change of colours
// from one to the next is drawn as well: cell (a / 64, a % 64) has attribute a.
void paint_attributes(Video& v) {
    paint_blank(v);
    for (int a = 0; a < 256; ++a) {
        v.ch[a / 64][a % 64] = static_cast<uint8_t>('A' + a % 26);
        v.at[a / 64][a % 64] = static_cast<uint8_t>(a);
    }
    v.crow = 10;
    v.ccol = 0;
}

void attributes_child() {
    child_start();
    child_paint(paint_attributes);
    child_mark(kDrawn);
    pc_exit(0);
}

struct ColourTerm {
    const char* term;
    Palette palette;
};

void PrintTo(const ColourTerm& c, std::ostream* os) {
    *os << c.term;
}

const ColourTerm kTerms[] = {
    {"xterm", Palette::Eight},           {"screen", Palette::Eight},
    {"linux", Palette::Eight},           {"xterm-256color", Palette::Sixteen},
    {"tmux-256color", Palette::Sixteen}, {"vt100", Palette::Mono},
};

// A few attributes by name, written out by hand.
struct NamedAttr {
    uint8_t attr;
    const char* name;
    int fg16, bg16;  // on 16 colours and more
    int fg8, bg8;    // on 8 colours
    bool bold8;
};

const NamedAttr kNamed[] = {
    {0x07, "light grey on black", 7, 0, 7, 0, false},
    {0x1F, "white on blue", 15, 4, 7, 4, true},
    {0x4E, "yellow on red", 11, 1, 3, 1, true},
    {0x06, "brown on black", 3, 0, 3, 0, false},
    {0x35, "magenta on cyan", 5, 6, 5, 6, false},
    {0x13, "cyan on blue", 6, 4, 6, 4, false},
    {0x70, "black on light grey", 0, 7, 0, 7, false},
    {0x2A, "light green on green", 10, 2, 2, 2, true},
    {0x9C, "light red on bright blue", 9, 12, 1, 4, true},
    {0xF0, "black on bright white", 0, 15, 0, 7, false},
};

class ColourTest : public ::testing::TestWithParam<ColourTerm> {
   protected:
    void SetUp() override {
        TermEnv env;
        env.term = GetParam().term;
        ASSERT_TRUE(run_.start(env, attributes_child)) << run_.why();
        Step s;
        ASSERT_TRUE(run_.until(kDrawn, &s)) << run_.why();
        model_.feed(s.bytes);
        bytes_ = s.bytes;
        EXPECT_TRUE(model_.unknown.empty()) << model_.unknown[0];
    }

    const ModelCell& cell_of(uint8_t attr) const { return model_.at(attr / 64, attr % 64); }

    PtyRun run_;
    TermModel model_;
    std::string bytes_;
};

TEST_P(ColourTest, EveryAttributeShowsInItsColours) {
    Video want{};
    paint_attributes(want);
    EXPECT_TRUE(shows(model_, want, GetParam().palette, true)) << visible(bytes_.substr(0, 400));
}

TEST_P(ColourTest, NamedAttributes) {
    Palette p = GetParam().palette;
    for (const NamedAttr& n : kNamed) {
        const ModelCell& c = cell_of(n.attr);
        if (p == Palette::Sixteen) {
            EXPECT_EQ(c.fg, n.fg16) << n.name;
            EXPECT_EQ(c.bg, n.bg16) << n.name;
            EXPECT_FALSE(c.bold) << n.name;
        } else if (p == Palette::Eight) {
            EXPECT_EQ(c.fg, n.fg8) << n.name;
            EXPECT_EQ(c.bg, n.bg8) << n.name;
            EXPECT_EQ(c.bold, n.bold8) << n.name;
        } else {
            EXPECT_EQ(c.rev, (n.attr & 0x70) != 0) << n.name;
            EXPECT_EQ(c.bold, n.bold8) << n.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Terms, ColourTest, ::testing::ValuesIn(kTerms),
                         [](const ::testing::TestParamInfo<ColourTerm>& i) {
                             std::string n = i.param.term;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
