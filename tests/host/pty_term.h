// The test plays the terminal. A child process gets a new pseudo-terminal
// as its controlling terminal and runs the terminal backend on it; the test
// reads what the backend writes from the master side, types keys into it,
// reads the tty's modes through it, and reaps the child at the end.
//
// Index
//   TermEnv                 what the child's terminal is (TERM, locale, size)
//   child_mark              in the child: tell the test that a step is drawn
//   child_wait_key          in the child: sleep in pc_wait until a key word comes
//   PtyRun                  the test's side: start, until, type, modes, finish
//   writes_on_tty           write() calls and bytes on the child's terminal so far
//   headless_video          what a run leaves in the video memory of a headless PC
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <string>

struct Video;

struct TermEnv {
    const char* term = "xterm-256color";
    const char* locale = "C.UTF-8";
    int rows = 25, cols = 80;
};

// What a step of the child wrote: the bytes as the terminal got them and
// the number of write() calls that carried them.
struct Step {
    std::string bytes;
    uint32_t writes = 0;
    int64_t value = 0;  // what the child reported with the mark
};

// Counted by a link-time wrapper around write() (write_count.cpp): every
// write() on the child's terminal, whichever descriptor it goes through.
struct WriteCount {
    uint32_t writes;
    uint64_t bytes;
};
WriteCount writes_on_tty();

// In the child: reports the counts so far as step tag, with a value of its
// own; the test's until(tag) then returns what was written since the
// previous mark.
void child_mark(int tag, int64_t value = 0);
// In the child: the next key word from the keyboard buffer, waiting in
// pc_wait; ends the child with status 99 when none comes within the bound.
uint16_t child_wait_key();

// The video memory fn leaves on a headless PC, worked out in a child of its
// own: the test process never starts a machine that its children inherit.
bool headless_video(void (*fn)(), Video* out);

class PtyRun {
   public:
    PtyRun() = default;
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;
    ~PtyRun();

    // Opens the pty (modes as a fresh login's, size from env), then forks a
    // child that makes it its controlling terminal and standard streams,
    // sets TERM and LC_ALL and runs fn. fn should not return; if it does
    // the child ends with status 0 and no clean-up.
    bool start(const TermEnv& env, void (*fn)());
    // Reads the terminal until the child has marked tag and every byte it
    // wrote before the mark has arrived. False (with why()) on a bound or
    // when the child ends first.
    bool until(int tag, Step* out);
    // Bytes for the child's keyboard, as a terminal sends them.
    void type(const std::string& keys);
    // The pty's modes as they are now (the master reads the slave's).
    termios modes() const;
    // Reads everything until the child has closed the terminal, then reaps
    // it. rest gets what came after the last mark; status is waitpid's.
    bool finish(std::string* rest, int* status);
    void signal(int sig) const;
    // A new window size: the child gets SIGWINCH as from a terminal.
    void resize(int rows, int cols) const;

    // The modes the pty was started with.
    const termios& initial() const { return initial_; }
    // Everything read from the terminal so far.
    const std::string& all() const { return all_; }
    const std::string& why() const { return why_; }
    pid_t pid() const { return pid_; }

   private:
    bool pump(int timeout_ms);
    void reap(int* status);

    int master_ = -1;
    int report_ = -1;
    pid_t pid_ = -1;
    bool eof_ = false;
    termios initial_{};
    std::string all_;      // every byte read from the master
    size_t taken_ = 0;     // bytes of all_ handed out by until()
    uint32_t writes_ = 0;  // write() calls handed out by until()
    std::string reports_;  // unread report bytes from the child
    std::string why_;
};
