// What the parts of the emulated PC share among themselves; nothing above
// the pc folder includes this header.
//
// Index
//   int_fail, FnEntry, int_dispatch     register-level helpers of the interrupt handlers
//   bios_video, bios_keyboard, bios_printer, bios_clock, dos_call   one handler per interrupt
//   pc_released, pc_running             machine state for the output paths
//   vid_reset, vid_tty, vid_scroll      the video memory's BIOS operations
//   con_reset, con_screen_cleared, con_print_tail   the DOS console transcript
//   kbd_wait_key, kbd_at, kbd_taken     sleep until a key word waits; look into the buffer; count
//   clock_reset                         start the tick counter and the emulated wall clock
//   clock_ns, clock_virtual, clock_advance   the one time source, real or virtual
//   wait_reset, wait_keys, wait_fd      the sleeping waits used inside the machine
//   sig_install, sig_fd, sig_drain, sig_broke   Ctrl-Break signals through a self-pipe; crash hooks
//   spk_reset, spk_stop                 the speaker backend
//   PrnSink, prn_open, prn_write, prn_close, prn_bios_close   the printer device
//   prn_poll_fds, prn_pump              bytes held for a printer, written by the sleeps
//   prn_reap, prn_spoolers, prn_finish  spoolers that outlive their stream
//   FnTable, dos_console_fns ...        the int 21h functions, one table per file
//   dos_reset, dos_arg                  DOS state of a run; string arguments through far pointers
//   dos_fail, dos_fail_text, dos_error_code   the last failure and DOS error codes
//   dos_open_fd                         open() that a FIFO cannot hold up
//   dos_open_file                       the same for a DOS file: only regular files are read
//   DosDevice, dos_device               PRN / NUL detection in DOS names
//   exec_argv, exec_spawn_writer, exec_reap   child processes
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc/pc.h"

// ---------------------------------------------------------------- interrupts

using IntFn = void (*)(Regs&, uint16_t&);
struct FnEntry {
    uint8_t ah;
    IntFn fn;
};

// Sets carry and AX = code, the way every failing function reports.
inline void int_fail(Regs& r, uint16_t& flags, uint16_t code) {
    flags |= kFlagCarry;
    r.ax = code;
}

// Calls the entry of table t for AH; an unknown AH fails with code 1.
template <size_t N>
void int_dispatch(const FnEntry (&t)[N], Regs& r, uint16_t& flags) {
    for (const FnEntry& e : t) {
        if (e.ah == reg_hi(r.ax)) {
            e.fn(r, flags);
            return;
        }
    }
    int_fail(r, flags, 1);
}

void bios_video(Regs& r, uint16_t& flags);
void bios_keyboard(Regs& r, uint16_t& flags);
void bios_printer(Regs& r, uint16_t& flags);
void bios_clock(Regs& r, uint16_t& flags);
void dos_call(Regs& r, uint16_t& flags);

// ---------------------------------------------------------------- machine

// True after pc_release(): the host is gone and BIOS text goes to stderr.
bool pc_released();
// True between pc_start() and pc_stop()/pc_release(): the host may be drawn on.
bool pc_running();

// ---------------------------------------------------------------- video

// Sets mode al (bit 7 keeps the screen), blanks the screen in 07h unless
// bit 7 is set, homes the cursor and gives it the mode's default shape.
void vid_reset(uint8_t al);
// BIOS teletype output of one byte into the video memory; BEL rings the host.
void vid_tty(uint8_t c);
// Scrolls the window top,left - bottom,right (clamped to the screen) up or
// down by lines (0 or more than the height blanks it), filling with attr.
void vid_scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right);

// ---------------------------------------------------------------- console

void con_reset();
// The whole screen was blanked: the transcript tail for the shell starts anew.
void con_screen_cleared();
// Writes the transcript since the last whole-screen clear to the real stdout;
// true when it ended without a line end.
bool con_print_tail();

// ---------------------------------------------------------------- keyboard, clock, waits

// Takes the oldest key word, sleeping until one is pushed.
uint16_t kbd_wait_key();
// The i-th waiting key word, 0 = oldest; i must be below kbd_count().
uint16_t kbd_at(int i);
// Key words taken from the buffer since the start (wrapping).
uint32_t kbd_taken();
void clock_reset();
// The machine's monotonic nanoseconds: the real clock, or in virtual time
// (pc_clock_virtual) where the sleeps have moved it.
int64_t clock_ns();
bool clock_virtual();
// In virtual time, moves the clock on by ns (a sleep that nothing ended);
// nothing in real time.
void clock_advance(int64_t ns);
void wait_reset();
// Sleeps at most ms (negative: no limit) on host input and the signal pipe,
// but not on the wake descriptors, whose owners drain them; returns 1 when a
// key word was pushed meanwhile.
int wait_keys(int ms);
// Sleeps until fd is ready for events (true) or a Ctrl-Break arrives
// (false); host input is decoded meanwhile.
bool wait_fd(int fd, short events = POLLIN);

// ---------------------------------------------------------------- signals

// Installs the Ctrl-Break signals, SIGPIPE and SIGXFSZ ignored and the crash
// hooks; once.
void sig_install();
// The read end of the self-pipe, -1 before sig_install().
int sig_fd();
// Empties the self-pipe; true (and key word 0 pushed) when a signal came.
// A break that finds the keyboard buffer full is owed to it (kbd_push).
bool sig_drain();
// True once a Ctrl-Break signal has arrived since pc_start(): the program is
// ending on the operator's word and waits for nothing.
bool sig_broke();
void sig_reset();

// ---------------------------------------------------------------- speaker

// Reads the sound wiring (bell, off, wav:FILE) and silences the speaker.
void spk_reset(const std::string& wiring);
// Ends a tone still sounding and closes the wav file.
void spk_stop();

// ---------------------------------------------------------------- printer

// Bytes kept for a printer that does not take them at once (a never-waiting
// sink), beyond what its pipe or driver holds.
constexpr size_t kPrnHold = 64 * 1024;

// One open printer device: a file or device appended to, or a spooler's pipe.
// Its descriptor never blocks.
struct PrnSink {
    int fd = -1;
    pid_t pid = -1;  // the spooler behind a "|command" wiring
    bool failed = false;
    bool nowait = false;  // never waits for the device: see prn_write
    bool lost = false;    // bytes were dropped since it last took all it was given
    std::string held;     // what it has not taken yet (nowait), at most kPrnHold
};
// Opens the device TALVORN_PRN names. false with the reason in dos_errtext().
bool prn_open(PrnSink* s);
// Writes all n bytes; false (sink marked failed, dos_errtext) when any fail.
// A sink that waits waits for a device that is full until it takes bytes
// again, and only a Ctrl-Break gives up. A nowait sink never waits: what the
// device does not take at once is held, up to kPrnHold, and written by the
// sleeps (prn_pump) as it takes it; what does not fit is lost (s->lost,
// until it has taken everything held).
bool prn_write(PrnSink* s, const void* p, size_t n);
// Closes without waiting for a spooler: one still running is reaped later
// (prn_reap); bytes a nowait sink still holds are written by the sleeps, and
// the device closed after them. -1 when a write failed, the spooler has
// already ended with a status other than 0, or an earlier spooler was since
// found to have done so.
int prn_close(PrnSink* s);
// The descriptors of the sinks that hold bytes, for a sleep to wait on with
// POLLOUT: at most max into fds. Returns the count.
int prn_poll_fds(pollfd* fds, int max);
// Writes what the devices take now of the bytes held for them; cheap when
// none is held (called by every sleep).
void prn_pump();
// Reaps the spoolers that have ended since, without waiting; cheap when none
// is left (called by every sleep).
void prn_reap();
// Spoolers closed but not yet reaped.
int prn_spoolers();
// At the end: waits at most ms for the spoolers still running, less when a
// Ctrl-Break signal comes, none at all after one came; the rest are left.
void prn_finish(int ms);
// The device behind int 17h and DOS handle 4.
PrnSink* prn_bios();
void prn_bios_close();

// ---------------------------------------------------------------- DOS

// The int 21h functions, one table per file: console, clock, programs,
// drives and directories, directory searches, handles.
struct FnTable {
    const FnEntry* fns;
    size_t n;
};
FnTable dos_console_fns();
FnTable dos_clock_fns();
FnTable dos_program_fns();
FnTable dos_dir_fns();
FnTable dos_find_fns();
FnTable dos_handle_fns();

// Forgets the DOS state of an earlier run: handles, searches, DTA, key state.
void dos_reset();
void dos_console_reset();
void dos_find_reset();
void dos_handles_reset();
// The string at seg:off into *s, at most 4095 bytes; false for a null pointer
// or no terminator within that bound.
bool dos_arg(uint16_t seg, uint16_t off, std::string* s);
// Records "name: strerror(err)" as the last failure; returns err's DOS code
// (for ENOENT judged on name as a host path).
uint16_t dos_fail(const char* name, int err);
void dos_fail_text(const char* text);
// open() that never blocks for good: a FIFO without a reader fails with
// ENXIO at once, one without a writer opens (and reads as empty). O_NONBLOCK
// is cleared again unless asked for; O_CLOEXEC and O_NOCTTY are added.
int dos_open_fd(const char* p, int oflags, mode_t perm);
// Opens host path p for DOS name name as dos_open_fd does, taking only what
// a read cannot hang on: a directory is refused whatever the access, and
// anything else that is not a regular file (a FIFO, a tty) is refused when
// the access allows reading, unless any_kind is set (NUL). Writing to a
// device stays possible. The descriptor, or -1 with errno set (EISDIR, or
// EACCES for a refused kind) and the failure recorded for dos_errtext.
int dos_open_file(const char* name, const char* p, int oflags, mode_t perm, bool any_kind);
// The DOS error code for errno err about host path p (2 vs 3 for ENOENT).
uint16_t dos_error_code(int err, const std::string& p);

enum class DosDevice { none, printer, null };
DosDevice dos_device(const char* name);
// The root of drive C: as dos_set_root left it, without a trailing '/'; empty
// for the Linux root.
const std::string& dos_root();

// ---------------------------------------------------------------- child programs

// Runs argv with the host suspended, in environment envp (nullptr: ours);
// exit status, 128 + signal, or -1 with dos_errtext() when the program
// could not be started (errno kept).
int exec_argv(const char* const argv[], char* const envp[] = nullptr);
// Starts "/bin/sh -c cmd" reading from a pipe; *wfd gets the write end.
// Returns the child's pid, or -1 with errno set.
pid_t exec_spawn_writer(const char* cmd, int* wfd);
// Waits for pid; its exit status, 128 + signal, or -1.
int exec_reap(pid_t pid);
