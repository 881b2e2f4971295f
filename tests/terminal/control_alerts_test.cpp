// The error window and the alert-1 window: what they show, which keys end
// them, what they leave behind.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "control_fixture.h"

namespace {

using namespace control_test;

using AlertTest = Terminal;

// The error window's inside: rows 3-5, columns 37-72.
std::vector<std::string> err_inside() {
    // The window is gone once err_win returns, so this has to be called from a script step while
    // it is still open.
    return {scr_text(3, 37, 36), scr_text(4, 37, 36), scr_text(5, 37, 36)};
}

// Each row is given at the full 36 columns with its trailing blanks, so text left over from
// another case would show.
struct ErrCase {
    int kind, number;
    const char* rows[3];
};

TEST_F(AlertTest, ErrorWindowTextsAndNumbers) {
    // The number is padded to two places, so "5 " and "-1" keep the text behind them in the same
    // column. Kind 3 adds a second line for the numbers -1, 0 and 1 only among those tried, and
    // the unknown kind 9 opens an empty window.
    const ErrCase cases[] = {
        {1,
         7,
         {"There has been a DOS error in       ", "opening the file.  Please check     ",
          "your disk/file status.              "}},
        {2,
         -1,
         {"Your printer is reporting an        ", "error # -1     Please check the     ",
          "printer and try again.              "}},
        {3,
         5,
         {"Error # 5  in the macro system.     ", "                                    ",
          "                                    "}},
        {3,
         -1,
         {"Error # -1 in the macro system.     ", "Macro text appears wrong.           ",
          "                                    "}},
        {3,
         0,
         {"Error # 0  in the macro system.     ", "Keyboard Abort Request              ",
          "                                    "}},
        {3,
         1,
         {"Error # 1  in the macro system.     ", "No response from Receiver           ",
          "                                    "}},
        {4,
         -2,
         {"Error # -2                          ", "in opening / reseting or stopping   ",
          "the communications port.            "}},
        {5,
         -8,
         {"Error # -8                          ", "in receiving data from the port     ",
          "Please attempt corrective actions   "}},
        {6,
         -9,
         {"Error # -9                          ", "in transmiting data out the port    ",
          "Please attempt corrective actions   "}},
        {9,
         4,
         {"                                    ", "                                    ",
          "                                    "}},
    };
    for (const ErrCase& c : cases) {
        std::vector<std::string> seen;
        std::string title;
        {
            // The step runs from inside the window's wait: it copies the screen and then presses
            // ESC, without which err_win would not return. The block ends the script before the
            // next case sets up its own.
            ModalScript script({[&] {
                seen = err_inside();
                title = scr_text(2, 37, 33);
                press({K_ESC});
            }});
            EXPECT_EQ(err_win(c.kind, c.number, 0), 0);
        }
        // A step that did not run leaves seen empty, and the loop below would index past its end.
        ASSERT_EQ(seen.size(), 3u) << "kind " << c.kind;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(seen[r], c.rows[r]) << "kind " << c.kind << " row " << r;
        EXPECT_EQ(title, "ERROR WINDOW - press ESC to cont.");
    }
}

// Rows 2 to 6 take in the frame as well as the three text rows. They are compared at full width,
// so damage beside the window shows too.
TEST_F(AlertTest, ErrorWindowPutsBackWhatItCoveredAndTheCursor) {
    std::vector<std::string> before;
    for (int r = 2; r <= 6; ++r) before.push_back(scr_text(r));
    ModalScript script({[] { press({K_ESC}); }});
    err_win(kErrPort, -3, 0);
    for (int r = 2; r <= 6; ++r) EXPECT_EQ(scr_text(r), before[r - 2]) << "row " << r;
    EXPECT_TRUE(pc_cursor_visible());
}

TEST_F(AlertTest, SuppressedErrorWindowShowsNothingAndDoesNotWait) {
    // With no steps the script only counts passes; 0 at the end shows that err_win did not wait at
    // all.
    ModalScript script({});
    std::string before = scr_text(3);
    EXPECT_EQ(err_win(kErrTransmit, -9, 1), 0);
    EXPECT_EQ(script.passes(), 0);
    EXPECT_EQ(scr_text(3), before);
}

TEST_F(AlertTest, KeysBeforeEscAreLostAndKeysWaitingBeforehandDiscarded) {
    type("xyz");
    // Starts at -1 so that a step that did not run cannot look like an empty buffer. The "xyz"
    // typed before must be gone by the time the window first waits.
    int seen_waiting = -1;
    ModalScript script({[&] {
        seen_waiting = kbd_count();
        type("ab");
        press({K_F1, K_ESC, 'c'});
    }});
    err_win(kErrReceive, -8, 0);
    EXPECT_EQ(seen_waiting, 0);
    // Everything up to and including the ESC is used up; what follows stays.
    ASSERT_EQ(kbd_count(), 1);
    EXPECT_EQ(ki(), 'c');
}

// The 'q' is used up, but the Ctrl-Break ends the wait without being taken; ki_chk only looks, so
// it shows that the key still stands first.
TEST_F(AlertTest, CtrlBreakEndsTheWaitAndStaysForTheMainLoop) {
    ModalScript script({[] { press({'q', K_BREAK}); }});
    err_win(kErrPort, -12, 0);
    EXPECT_EQ(ki_chk(), K_BREAK);
}

// Clearing the keys typed beforehand drops the 'a' but stops at the Ctrl-Break, so the window
// closes before its first waiting pass.
TEST_F(AlertTest, CtrlBreakAlreadyWaitingEndsAtOnce) {
    press({'a', K_BREAK});
    ModalScript script({});
    err_win(kErrFile, 0, 0);
    EXPECT_EQ(script.passes(), 0);
    EXPECT_EQ(ki_chk(), K_BREAK);
}

TEST_F(AlertTest, AlertOneWindowRingsUntilEsc) {
    // The six numbers are three pairs of a tone and its length.
    int16_t snd[6] = {200, 1, 300, 1, 400, 1};
    std::memcpy(cfg.alert1_snd, snd, sizeof snd);
    std::string line, title;
    // The first two steps press nothing, so the window has to stay open and go on ringing through
    // them; the ESC of the third ends it, which makes three passes.
    ModalScript script({[&] {
                            line = scr_text(9, 27, 32);
                            title = scr_text(8, 27, 14);
                        },
                        [] {}, [] { press({K_ESC}); }});
    alarm(1);
    EXPECT_EQ(line, " ALERT #1 DETECTED - press ESC  ");
    EXPECT_EQ(title, " ALERT Window ");
    EXPECT_EQ(script.passes(), 3);
    // The covered text must be back once alarm() returns.
    EXPECT_NE(scr_text(9, 27, 10), " ALERT #1 ");
    EXPECT_TRUE(pc_cursor_visible());
}

TEST_F(AlertTest, AlertOneColours) {
    cfg.alert1_snd[0] = 100;
    uint8_t text = 0, border = 0;
    ModalScript script({[&] {
        // The colours are read from the video cells: row 9 column 27 lies in the message, row 8
        // column 25 on the frame.
        text = pc_vid().at[9][27];
        border = pc_vid().at[8][25];
        press({K_ESC});
    }});
    alarm(1);
    EXPECT_EQ(text, 4);
    EXPECT_EQ(border, 3);
}

TEST_F(AlertTest, AlertOneWithoutFirstToneShowsNothing) {
    // The first tone decides alone: at 0 the alert is off although its length is set.
    cfg.alert1_snd[0] = 0;
    cfg.alert1_snd[1] = 5;
    ModalScript script({});
    std::string before = scr_text(9);
    alarm(1);
    EXPECT_EQ(script.passes(), 0);
    EXPECT_EQ(scr_text(9), before);
}

// Tones of no length take no time, so the ringing alone would spin; the wait
// must still sleep between its looks at the keyboard.
TEST_F(AlertTest, AlertOneWithSilentTonesWaitsAsleep) {
    int16_t snd[6] = {200, 0, 300, 0, 400, 0};
    std::memcpy(cfg.alert1_snd, snd, sizeof snd);
    // Takes the processor time of all threads; the stopper thread sleeps and adds next to nothing.
    auto cpu_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    double cpu0 = cpu_ms();
    auto wall0 = std::chrono::steady_clock::now();
    // No script runs here, so the wait is a real one. The signal reaches the program as a
    // Ctrl-Break after 400 ms and is what ends alarm().
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        kill(getpid(), SIGTERM);
    });
    alarm(1);
    stopper.join();
    double cpu = cpu_ms() - cpu0;
    double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    // The lower bound is a little under the 400 ms of the signal; ending sooner would mean that
    // something else closed the window.
    EXPECT_GE(wall, 350);
    EXPECT_LT(cpu, wall / 4) << "the alert window spun instead of sleeping";
    EXPECT_EQ(ki_chk(), K_BREAK);
    // Takes the Ctrl-Break out again, since the window leaves it in the buffer.
    ki();
}

}  // namespace
