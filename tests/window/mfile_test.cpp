/*
 * Tests the memory file, a bounded list of lines with a fixed capacity and width: putting,
 * scrolling, reading from and writing to disk, and the copying of a window's screen cells to a
 * file or the printer. The editing calls return 1 for success, whereas mf_rd, mf_wr and copy_wc
 * return 0 for it, with the reason for several failures checked in wn_errno. A long random run
 * compares the edits with a plain deque. Each memory file made by mf_def is released with
 * free_mem.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "screen.h"

namespace {

using wtest::FileKitTest;
using wtest::KitTest;

// Stops at count, because mf_rwp returns null beyond it and a string cannot be built from null.
// The lines are copied, so the result outlives later edits.
std::vector<std::string> lines_of(MFILE* mf) {
    std::vector<std::string> v;
    for (int i = 0; i < mf->count; ++i) v.push_back(mf_rwp(i, mf));
    return v;
}

using Lines = std::vector<std::string>;

TEST_F(KitTest, PuttingLinesDropsNewLinesSplitsAndCuts) {
    MFILE* mf = mf_def(nullptr, 5, 8);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf_rwrpl("first\n", 0, mf), 1);
    EXPECT_EQ(mf->count, 1) << "a trailing new-line makes no second line";
    // Cut at the width of 8 to "a much l", and still reported as success.
    EXPECT_EQ(mf_rwrpl("a much longer line", 1, mf), 1);
    EXPECT_EQ(mf_rwrpl("top\nbottom", 2, mf), 1);
    EXPECT_EQ(lines_of(mf), (Lines{"first", "a much l", "top", "bottom"}));
    EXPECT_EQ(mf->widest, 8);
    EXPECT_EQ(mf_rwrpl("FIRST", 0, mf), 1) << "replacing";
    EXPECT_EQ(mf_rwrpl("", 4, mf), 1) << "an empty line is a line";
    EXPECT_EQ(mf->count, 5);
    EXPECT_EQ(mf_rwrpl("six", 5, mf), 0) << "the capacity is full";
    EXPECT_EQ(mf_rwp(0, mf), std::string("FIRST"));
    EXPECT_EQ(mf_rwp(5, mf), nullptr);
    EXPECT_EQ(mf_rwp(-1, mf), nullptr);
    free_mem(mf);
}

TEST_F(KitTest, PuttingPastTheEndFillsTheGapWithEmptyLines) {
    MFILE* mf = mf_def(nullptr, 21, 28);
    EXPECT_EQ(mf_rwrpl("item three", 2, mf), 1);
    EXPECT_EQ(lines_of(mf), (Lines{"", "", "item three"}));
    EXPECT_EQ(mf_rwrpl("x", -1, mf), 0);
    free_mem(mf);
}

TEST_F(KitTest, ScrollingDropsTheOldestLineAsTheRecallBufferDoes) {
    MFILE* mf = mf_def(nullptr, 3, 80);
    for (const char* s : {"one", "two", "three", "four"}) {
        if (mf->count < mf->cap) {
            mf_rwrpl(s, mf->count, mf);
        } else {
            ASSERT_EQ(mf_scrl(1, WN_UP, 0, mf), 1);
            mf_rwrpl(s, mf->count, mf);
        }
    }
    EXPECT_EQ(lines_of(mf), (Lines{"two", "three", "four"}));
    EXPECT_EQ(mf->widest, 5);
    // Opens an empty line at 1. The capacity is 3, so "four" falls off the end.
    ASSERT_EQ(mf_scrl(1, WN_DOWN, 1, mf), 1);
    EXPECT_EQ(lines_of(mf), (Lines{"two", "", "three"})) << "inserted, the last pushed out";
    EXPECT_EQ(mf_scrl(0, WN_UP, 0, mf), 0);
    EXPECT_EQ(mf_scrl(1, WN_UP, 4, mf), 0);
    mf_clr(mf);
    EXPECT_EQ(mf->count, 0);
    EXPECT_EQ(mf_rwp(0, mf), nullptr);
    free_mem(mf);
}

// The lines sit in a ring of slots: every edit, at every head position the
// ring can have, gives the lines and the widest a plain list of lines gives.
TEST_F(KitTest, EditsOfTheRingMatchAListOfLines) {
    // Small capacities make the ring wrap after a few steps, and 1 is the case where the first and
    // the last slot are the same.
    for (int cap : {1, 2, 3, 7}) {
        MFILE* mf = mf_def(nullptr, cap, 6);
        ASSERT_NE(mf, nullptr);
        std::deque<std::string> model;
        unsigned seed = 12345u + static_cast<unsigned>(cap);
        // A fixed generator seeded from the capacity, so a failing step comes back on every run.
        // The upper bits are used because the low bits of such a generator repeat after few steps.
        auto next = [&seed](unsigned m) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % m;
        };
        for (int step = 0; step < 3000; ++step) {
            // Lengths run from 0 to 8 against a width of 6, so empty, fitting and cut lines all
            // occur.
            std::string text(next(9), static_cast<char>('a' + step % 26));
            int count = static_cast<int>(model.size());
            int op = static_cast<int>(next(4));
            std::string what = "cap " + std::to_string(cap) + " step " + std::to_string(step);
            if (op == 0 || op == 1) {
                // Unlike mf_rwrpl, mf_add at full capacity makes its own room by dropping the
                // oldest line. Two of the four operations append, which keeps the ring filling up.
                ASSERT_EQ(mf_add(text.c_str(), text.size(), mf), 1) << what;
                if (count == cap) model.pop_front();
                model.push_back(text.substr(0, 6));
            } else if (op == 2 && count > 0) {
                // The start may equal count. That removes nothing yet still returns 1, and the
                // model clips the number removed to the lines that exist.
                int first = static_cast<int>(next(static_cast<unsigned>(count) + 1));
                int n = 1 + static_cast<int>(next(3));
                ASSERT_EQ(mf_scrl(n, WN_UP, first, mf), 1) << what;
                int gone = std::min(n, count - first);
                model.erase(model.begin() + first, model.begin() + first + gone);
            } else if (op == 3) {
                int first = static_cast<int>(next(static_cast<unsigned>(count) + 1));
                int n = 1 + static_cast<int>(next(3));
                ASSERT_EQ(mf_scrl(n, WN_DOWN, first, mf), 1) << what;
                // At most cap - first empty lines can fit from the start on; whatever is then
                // beyond the capacity falls off the end.
                model.insert(model.begin() + first, static_cast<size_t>(std::min(n, cap - first)),
                             std::string());
                while (static_cast<int>(model.size()) > cap) model.pop_back();
            }
            if (!model.empty() && next(5) == 0) {
                int at = static_cast<int>(next(static_cast<unsigned>(model.size())));
                ASSERT_EQ(mf_rwrpl(text.c_str(), at, mf), 1) << what;
                model[static_cast<size_t>(at)] = text.substr(0, 6);
            }
            ASSERT_EQ(lines_of(mf), Lines(model.begin(), model.end())) << what;
            // Computed afresh from the model, because widest has to shrink when the longest line
            // is dropped or replaced by a shorter one.
            size_t widest = 0;
            for (const std::string& l : model) widest = std::max(widest, l.size());
            ASSERT_EQ(mf->widest, static_cast<int>(widest)) << what;
        }
        free_mem(mf);
    }
}

TEST_F(KitTest, BadSizesMakeNoMemoryFile) {
    // Cleared first, so that the error seen next comes from this call and is not left from an
    // earlier test.
    wn_errno = 0;
    EXPECT_EQ(mf_def(nullptr, 0, 80), nullptr);
    EXPECT_EQ(wn_errno, WN_E_ARG);
    EXPECT_EQ(mf_def(nullptr, 10, 0), nullptr);
    EXPECT_EQ(mf_def(std::string(300, 'n').c_str(), 10, 80), nullptr) << "a name that does not fit";
}

// result is the expected wn_errno, or 0 when the read should succeed; lines is what the memory
// file holds afterwards in either case.
struct ReadCase {
    const char* what;
    std::string bytes;
    int cap, width;
    int result;
    Lines lines;
};

class Reading : public FileKitTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(Reading, TextModeTabsCutsAndLimits) {
    const ReadCase& c = GetParam();
    spit(path("in.txt"), c.bytes);
    MFILE* mf = mf_def(path("in.txt").c_str(), c.cap, c.width);
    ASSERT_NE(mf, nullptr);
    // An old line and a scrolled top are planted so that the read has to replace the contents, not
    // add to them. On success top must be back at 0.
    mf_rwrpl("left over", 0, mf);
    mf->top = 7;
    int rc = mf_rd(mf);
    EXPECT_EQ(rc != 0, c.result != 0) << c.what;
    if (c.result) {
        EXPECT_EQ(wn_errno, c.result) << c.what;
    } else {
        EXPECT_EQ(mf->top, 0) << c.what;
    }
    EXPECT_EQ(lines_of(mf), c.lines) << c.what;
    free_mem(mf);
}

// In "ab", TAB, "c" the TAB fills columns 2 to 7, so c lands at 8. In "abc", TAB, "def" the same
// stop lies beyond the width of 6: three blanks remain and "def" is lost. The new-line after the
// third of three lines needs no fourth line, but a real fourth line fails the read and leaves the
// file empty.
INSTANTIATE_TEST_SUITE_P(
    Files, Reading,
    ::testing::Values(
        ReadCase{"CR LF and LF alike", "one\r\ntwo\nthree\r\n", 5, 24, 0, {"one", "two", "three"}},
        ReadCase{"last line without end", "a\r\nb", 5, 24, 0, {"a", "b"}},
        ReadCase{"Ctrl-Z ends the file", "a\r\nb\r\n\x1aignored\r\n", 5, 24, 0, {"a", "b"}},
        ReadCase{"TAB to the next multiple of 8",
                 "\tx\r\nab\tc\r\n1234567\t8\r\n",
                 5,
                 24,
                 0,
                 {"        x", "ab      c", "1234567 8"}},
        ReadCase{"long line cut, rest skipped",
                 std::string(100, 'h') + "\r\nnext\r\n",
                 5,
                 80,
                 0,
                 {std::string(80, 'h'), "next"}},
        ReadCase{"TAB cut at the width", "abc\tdef\r\n", 5, 6, 0, {"abc   "}},
        ReadCase{"empty lines kept", "\r\n\r\nx\r\n", 5, 24, 0, {"", "", "x"}},
        ReadCase{"exactly the capacity", "1\n2\n3\n", 3, 24, 0, {"1", "2", "3"}},
        ReadCase{"one line too many", "1\n2\n3\n4\n", 3, 24, WN_E_LINES, {}},
        ReadCase{"empty file", "", 3, 24, 0, {}}));

// A failed open still clears the old contents, so a caller cannot go on showing lines of a former
// read.
TEST_F(FileKitTest, MissingFileFailsAndLeavesItEmpty) {
    MFILE* mf = mf_def(path("nothere.hlp").c_str(), 80, 80);
    mf_rwrpl("old", 0, mf);
    EXPECT_NE(mf_rd(mf), 0);
    EXPECT_EQ(wn_errno, WN_E_OPEN);
    EXPECT_EQ(mf->count, 0);
    free_mem(mf);
}

// The file on disk is in capitals and is asked for in small letters, which a case-sensitive file
// system would not match by itself.
TEST_F(FileKitTest, NameIsFoundWithoutRegardToCase) {
    spit(path("TALVORN.HLP"), "help\r\n");
    MFILE* mf = mf_def(path("talvorn.hlp").c_str(), 80, 80);
    EXPECT_EQ(mf_rd(mf), 0);
    EXPECT_EQ(lines_of(mf), (Lines{"help"}));
    free_mem(mf);
}

TEST_F(FileKitTest, WritingAppendsWithCrLfOrReplaces) {
    MFILE* mf = mf_def(nullptr, 10, 80);
    mf_rwrpl("first", 0, mf);
    mf_rwrpl("", 1, mf);
    mf_rwrpl("\x1b[1mraw", 2, mf);
    std::string name = path("recall.tlr");
    // Written twice in append mode, so the text must stand there twice. The empty line becomes a
    // bare CR LF, and the escape byte passes through unchanged.
    EXPECT_EQ(mf_wr(name.c_str(), "a", mf), 0);
    EXPECT_EQ(mf_wr(name.c_str(), "a", mf), 0);
    std::string once = "first\r\n\r\n\x1b[1mraw\r\n";
    EXPECT_EQ(slurp(path("recall.tlr")), once + once);
    mf_clr(mf);
    EXPECT_EQ(mf_wr(name.c_str(), "a", mf), 0);
    EXPECT_EQ(slurp(path("recall.tlr")), once + once) << "an empty buffer adds nothing";
    mf_rwrpl("new", 0, mf);
    EXPECT_EQ(mf_wr(name.c_str(), "w", mf), 0);
    EXPECT_EQ(slurp(path("recall.tlr")), "new\r\n");
    EXPECT_NE(mf_wr(name.c_str(), "r", mf), 0) << "only append or write";
    free_mem(mf);
}

TEST_F(FileKitTest, WriteFailuresAreReported) {
    MFILE* mf = mf_def(nullptr, 10, 80);
    mf_rwrpl("line", 0, mf);
    // A FIFO that nobody reads fails the save at once instead of hanging it.
    alarm(20);
    // Opening a FIFO for writing normally waits for a reader. Should the call hang, the alarm set
    // above ends the process after 20 seconds; it is cancelled right after the call.
    ASSERT_EQ(mkfifo(path("recall.tlr").c_str(), 0600), 0);
    EXPECT_EQ(mf_wr(path("recall.tlr").c_str(), "a", mf), WN_E_OPEN);
    alarm(0);
    EXPECT_NE(mf_wr(path("no/such/dir/f.txt").c_str(), "a", mf), 0);
    EXPECT_EQ(wn_errno, WN_E_OPEN);
    // On Linux this device opens normally and fails each write as a full disk would, which reaches
    // the WN_E_IO path and not WN_E_OPEN. It is skipped where it does not exist.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_NE(mf_wr("/dev/full", "a", mf), 0);
        EXPECT_EQ(wn_errno, WN_E_IO);
    }
    free_mem(mf);
}

TEST_F(FileKitTest, WindowScreenTextGoesToAFileRowByRow) {
    paint_screen();
    WINDOW w;
    defs_wn(&w, 0, 0, 23, 80, WN_SINGLE);
    ASSERT_EQ(set_wn(&w), 1);
    v_plst(0, 0, "received text", &w);
    WINDOW tx;
    defs_wn(&tx, 12, 0, 11, 80, WN_SINGLE);
    ASSERT_EQ(set_wn(&tx), 1);
    v_plst(0, 0, "typed", &tx);
    spit(path("rx.txt"), "old content that must go");
    ASSERT_EQ(copy_wc(&w, path("rx.txt").c_str()), 0);
    std::string got = slurp(path("rx.txt"));
    // 23 rows of 80 cells, each with CR LF. Row r starts at r * 82, and adding 1 steps over the
    // left frame.
    ASSERT_EQ(got.size(), 23u * 82u);
    std::string first = got.substr(0, 82);
    EXPECT_EQ(static_cast<uint8_t>(first[0]), 0xDA);
    EXPECT_EQ(static_cast<uint8_t>(first[79]), 0xBF);
    EXPECT_EQ(first.substr(80), "\r\n");
    EXPECT_EQ(got.substr(82 + 1, 13), "received text");
    // The text ends at column 13, so columns 14 to 78 are 65 blanks before the right frame.
    EXPECT_EQ(got.substr(82 + 14, 65), std::string(65, ' ')) << "trailing blanks kept";
    // Row 13 is the first inside row of the second window, which lies over the first: the copy
    // takes screen cells, not what was written to the window asked for.
    EXPECT_EQ(got.substr(13 * 82 + 1, 5), "typed") << "what the screen shows there";
}

TEST_F(FileKitTest, CopyOfASmallWindowIsExactlyItsWidth) {
    WINDOW w;
    defs_wn(&w, 4, 50, 3, 25, WN_DOUBLE);
    ASSERT_EQ(set_wn(&w), 1);
    ASSERT_EQ(copy_wc(&w, path("small.txt").c_str()), 0);
    std::string got = slurp(path("small.txt"));
    // Three rows of 25 cells plus CR LF; byte 27 + 24 is the right frame of the middle row.
    ASSERT_EQ(got.size(), 3u * 27u);
    EXPECT_EQ(static_cast<uint8_t>(got[27 + 24]), 0xBA);
    EXPECT_EQ(got.substr(27 + 25, 2), "\r\n");
}

TEST_F(FileKitTest, CopyToThePrinterEndsLinesWithABareLineFeed) {
    std::string prn = path("talvorn.prn");
    setenv("TALVORN_PRN", prn.c_str(), 1);
    // The PC reads its printer setting when it starts, so it is stopped and started again with the
    // variable already set.
    pc_stop();
    host = new wtest::ScriptHost;
    pc_start(host);
    init_wfd();
    WINDOW w;
    defs_wn(&w, 4, 50, 3, 25, WN_DOUBLE);
    ASSERT_EQ(set_wn(&w), 1);
    for (const char* name : {"PRN:", "prn"}) ASSERT_EQ(copy_wc(&w, name), 0) << name;
    // Stopped before the file is read, so that the printer's output is finished. The variable is
    // then removed to keep it from later tests in this process.
    pc_stop();
    unsetenv("TALVORN_PRN");
    std::string got = slurp(path("talvorn.prn"));
    // Both spellings name the printer, so there are two copies of three rows, each row 25 cells
    // and one line feed.
    ASSERT_EQ(got.size(), 2u * 3u * 26u);
    EXPECT_EQ(got[25], '\n');
    EXPECT_EQ(got[24], static_cast<char>(0xBB));
    EXPECT_EQ(got.find('\r'), std::string::npos);
}

// The first failure is a directory that does not exist, the second a device that opens but takes
// no data. The copy is tiny, so with buffered output the second error may not show until the data
// is flushed.
TEST_F(FileKitTest, CopyToAnUnwritableFileFails) {
    WINDOW w;
    defs_wn(&w, 0, 0, 3, 10, WN_SINGLE);
    EXPECT_NE(copy_wc(&w, path("none/x.txt").c_str()), 0);
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_NE(copy_wc(&w, "/dev/full"), 0);
    }
}

}  // namespace
