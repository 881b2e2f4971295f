// The terminal is given back on every way out the process has: cursor
// shown, colours reset, the alternate screen and keypad mode left, the
// tty's modes as they were found, and nothing drawn after that.
#include <sys/mman.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "host_test_util.h"
#include "services/services.h"

namespace {

enum Mark { kDrawn = 1 };

// How the child should end, and with it the check of its wait status.
struct End {
    int code;  // exit status, or -1: killed by sig, or -2: any abnormal end
    int sig;
};
constexpr End exits(int code) {
    return {code, 0};
}
constexpr End killed_by(int sig) {
    return {-1, sig};
}
// A crash under the sanitizers ends in their report and exit(1) rather
// than in the signal: either counts.
constexpr End crashes(int sig) {
    return {-2, sig};
}

struct WayOut {
    const char* name;
    int send;  // the signal the test sends; 0: it types a key
    void (*out)(uint16_t key);
    End end;
    const char* message;  // what standard error shows after the restore, or nullptr
};

void fault() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

// The break signals come in as Ctrl-Break (key word 0), which ends the
// program in good order; a key that is not Ctrl-Break gets another status.
void end_on_break(uint16_t key) {
    pc_exit(key == kKeyBreak ? 9 : 1);
}

const WayOut kWays[] = {
    {"pc_stop", 0,
     [](uint16_t) {
         pc_stop();
         _exit(0);
     },
     exits(0), nullptr},
    {"pc_exit", 0, [](uint16_t) { pc_exit(3); }, exits(3), nullptr},
    {"exit", 0, [](uint16_t) { std::exit(4); }, exits(4), nullptr},
    {"fatal", 0, [](uint16_t) { sys_fatal(7); }, exits(7), "Untrapped error : SyLongJmp (7)"},
    {"exception", 0, [](uint16_t) { throw std::runtime_error("uncaught"); }, killed_by(SIGABRT),
     "uncaught"},
    {"abort", 0, [](uint16_t) { std::abort(); }, killed_by(SIGABRT), nullptr},
    {"segfault", 0, [](uint16_t) { fault(); }, crashes(SIGSEGV), nullptr},
    {"SIGFPE", 0, [](uint16_t) { raise(SIGFPE); }, crashes(SIGFPE), nullptr},
    {"SIGBUS", 0, [](uint16_t) { raise(SIGBUS); }, crashes(SIGBUS), nullptr},
    {"SIGILL", 0, [](uint16_t) { raise(SIGILL); }, crashes(SIGILL), nullptr},
    {"SIGTRAP", 0, [](uint16_t) { raise(SIGTRAP); }, crashes(SIGTRAP), nullptr},
    {"SIGSYS", 0, [](uint16_t) { raise(SIGSYS); }, crashes(SIGSYS), nullptr},
    // The file size limit makes a write fail (EFBIG); it ends nothing.
    {"SIGXFSZ", 0,
     [](uint16_t) {
         raise(SIGXFSZ);
         pc_exit(5);
     },
     exits(5), nullptr},
    {"SIGTERM", SIGTERM, end_on_break, exits(9), nullptr},
    {"SIGINT", SIGINT, end_on_break, exits(9), nullptr},
    {"SIGHUP", SIGHUP, end_on_break, exits(9), nullptr},
    {"SIGQUIT", SIGQUIT, end_on_break, killed_by(SIGQUIT), nullptr},
    {"SIGXCPU", SIGXCPU, end_on_break, killed_by(SIGXCPU), nullptr},
};

void PrintTo(const WayOut& w, std::ostream* os) {
    *os << w.name;
}

const WayOut* g_way = nullptr;  // the case the next child runs

void paint_busy(Video& v) {
    paint_blank(v);
    paint_text(v, 3, 3, "busy", 0x9E);
    v.crow = 3;
    v.ccol = 7;
    v.cstart = 0;  // a block cursor: Ss is sent, so Se belongs to the way out
    v.cend = 7;
}

bool g_alt_screen = true;  // as the next child draws

void way_child() {
    child_start(g_alt_screen);
    child_paint(paint_busy);
    child_mark(kDrawn);
    g_way->out(child_wait_key());
    _exit(0);
}

::testing::AssertionResult ended_as(int st, const End& e) {
    bool ok = e.code >= 0    ? WIFEXITED(st) && WEXITSTATUS(st) == e.code
              : e.code == -1 ? WIFSIGNALED(st) && WTERMSIG(st) == e.sig
                             : (WIFSIGNALED(st) && WTERMSIG(st) == e.sig) ||
                                   (WIFEXITED(st) && WEXITSTATUS(st) != 0);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "wait status " << std::hex << st << (WIFEXITED(st) ? " exit " : " signal ")
           << std::dec << (WIFEXITED(st) ? WEXITSTATUS(st) : WTERMSIG(st));
}

class WayOutTest : public ::testing::TestWithParam<WayOut> {
   protected:
    void SetUp() override { g_alt_screen = true; }
};

TEST_P(WayOutTest, GivesTheTerminalBack) {
    const WayOut& way = GetParam();
    g_way = &way;
    PtyRun run;
    ASSERT_TRUE(run.start(TermEnv{}, way_child)) << run.why();
    Step s;
    ASSERT_TRUE(run.until(kDrawn, &s)) << run.why();
    TermModel m;
    m.feed(s.bytes);
    ASSERT_TRUE(m.alt && m.keypad && m.cursor_keys && m.cursor_style == 1) << visible(s.bytes);
    termios raw = run.modes();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG)) << "raw while it runs";
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL));

    if (way.send) {
        run.signal(way.send);
    } else {
        run.type("k");
    }
    std::string rest;
    int st = 0;
    EXPECT_TRUE(run.finish(&rest, &st)) << run.why();
    EXPECT_TRUE(ended_as(st, way.end));
    m.new_frame();
    m.feed(rest);
    EXPECT_FALSE(m.alt) << visible(rest);
    EXPECT_TRUE(m.cursor_shown) << visible(rest);
    EXPECT_FALSE(m.keypad || m.cursor_keys) << visible(rest);
    EXPECT_EQ(m.pen, ModelCell{}) << "attributes reset: " << visible(rest);
    EXPECT_NE(m.cursor_style, 1) << "block cursor still on: " << visible(rest);
    EXPECT_TRUE(same_modes(run.modes(), run.initial()));
    // Before the alternate screen is left nothing is drawn any more; after
    // it only plain text may come (the message, a sanitizer's report).
    size_t left = rest.rfind("\033[?1049l");
    ASSERT_NE(left, std::string::npos) << visible(rest);
    TermModel before, after;
    before.feed(rest.substr(0, left));
    after.feed(rest.substr(left));
    EXPECT_TRUE(before.printed.empty() && before.clears == 0) << visible(rest);
    EXPECT_EQ(after.moves + after.clears, 0) << "drawn after the restore: " << visible(rest);
    if (way.message) {
        EXPECT_NE(rest.find(way.message, left), std::string::npos)
            << "the message comes after the restore: " << visible(rest);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<WayOut>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// The way out in the terminal's own words, with and without the
// alternate screen (the companions draw on the normal one and leave it).
struct RestoreTerm {
    const char* term;
    bool alt_screen;
    bool has_alt;  // the terminal has an alternate screen at all
};

void PrintTo(const RestoreTerm& r, std::ostream* os) {
    *os << r.term << (r.alt_screen ? " alternate screen" : " normal screen");
}

const RestoreTerm kRestoreTerms[] = {
    {"xterm", true, true},  {"xterm-256color", false, true}, {"screen", true, true},
    {"linux", true, false}, {"tmux-256color", true, true},   {"vt100", true, false},
};

class RestoreTermTest : public ::testing::TestWithParam<RestoreTerm> {};

TEST_P(RestoreTermTest, NormalEndGivesTheTerminalBack) {
    static const WayOut exit_way = {"pc_exit", 0, [](uint16_t) { pc_exit(0); }, exits(0), nullptr};
    g_way = &exit_way;
    g_alt_screen = GetParam().alt_screen;
    TermEnv env;
    env.term = GetParam().term;
    PtyRun run;
    ASSERT_TRUE(run.start(env, way_child)) << run.why();
    Step s;
    ASSERT_TRUE(run.until(kDrawn, &s)) << run.why();
    TermModel m;
    m.feed(s.bytes);
    EXPECT_TRUE(m.unknown.empty()) << m.unknown[0];
    EXPECT_EQ(m.alt, GetParam().alt_screen && GetParam().has_alt) << visible(s.bytes);
    run.type("k");
    std::string rest;
    int st = 0;
    EXPECT_TRUE(run.finish(&rest, &st)) << run.why();
    EXPECT_TRUE(ended_as(st, exits(0)));
    m.new_frame();
    m.feed(rest);
    EXPECT_TRUE(m.unknown.empty()) << m.unknown[0];
    EXPECT_FALSE(m.alt) << visible(rest);
    EXPECT_TRUE(m.cursor_shown) << visible(rest);
    EXPECT_FALSE(m.keypad || m.cursor_keys) << visible(rest);
    EXPECT_EQ(m.pen, ModelCell{}) << visible(rest);
    EXPECT_TRUE(same_modes(run.modes(), run.initial()));
    EXPECT_TRUE(m.printed.empty()) << visible(rest);
    if (!GetParam().alt_screen) {
        EXPECT_EQ(m.row_utf8(3).substr(3, 4), "busy") << "the normal screen keeps what was drawn";
    }
}

INSTANTIATE_TEST_SUITE_P(Terms, RestoreTermTest, ::testing::ValuesIn(kRestoreTerms),
                         [](const ::testing::TestParamInfo<RestoreTerm>& i) {
                             std::string n = i.param.term;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n + (i.param.alt_screen ? "_alt" : "_normal");
                         });

}  // namespace
