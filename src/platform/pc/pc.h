// The emulated PC: the machine and firmware the terminal was written for,
// stood in for on Linux. Everything outside the process that the layers above
// need (screen, keyboard, clock, speaker, printer, files, child programs)
// is reached through this header.
//
// Index
//   pc_start, pc_stop, pc_release    bring the machine up on a host backend, give the host back
//   pc_on_exit                       clean-up actions run before the process ends
//   pc_on_crash                      async-signal-safe actions run when the process crashes
//   pc_exit_note                     a line for standard error once the screen is given back
//   Regs, pc_int                     the software-interrupt entry (int 10h, 16h, 17h, 1Ah, 21h)
//   pc_seg, pc_ptr                   far pointers: host addresses handed through registers
//   Video, pc_vid, pc_touch          25 x 80 text memory of code page 437 character + attribute
//   kCp437Unicode                    the Unicode look-alike of each code page 437 glyph
//   cp437_of                         the code page byte of a code point
//   Utf8Dec, utf8_step               UTF-8 decoded a byte at a time
//   kbd_push, kbd_peek, kbd_pop, kbd_count, kbd_clear   the BIOS keyboard buffer of key words
//   kKeyCodePoint, kbd_push_cp, kbd_cp   a character the code page lacks, beside its key word
//   kbd_break                        a Ctrl-Break waits somewhere in it
//   pc_ticks, pc_ms                  BIOS clock ticks (18.2 a second) and a monotonic ms clock
//   pc_local_time, pc_set_local_time the DOS date and time (local clock, hundredths)
//   pc_local_ms                      the same reading to the millisecond
//   pc_zone_name                     the local zone's abbreviation at a local time
//   pc_clock_virtual                 virtual time for tests: the sleeps step the clock
//   pc_wait, pc_wait_io, pc_add_wake_fd, pc_del_wake_fd   sleeping waits on the sources that
//                                    can end them
//   pc_write_wait                    a write and the sleep after it
//   pc_service                       the cheap periodic step: host input, frame flush
//   pc_outp, pc_inp                  I/O ports 42h, 43h, 61h (the speaker)
//   pc_con_write, pc_con_read, pc_con_text    DOS standard output and input
//   DFile, dos_fopen ...             the DOS file layer (text and binary modes, DOS names)
//   DRxFile, dos_rx_open, dos_rx_close   a received file put in place only when it came well
//   dos_set_root                     the Linux directory that is the root of drive C:
//   DosEntry, dos_list               every entry of a directory, long names too
//   pc_exec, pc_comspec              child programs through the command processor
//   pc_run, pc_which, pc_preparer    a program started directly, PATH, the message preparer
//   wiring_get                       the TALVORN_* variables, with their defaults
//   wiring_log_time, wiring_set_log_time   time stamps on the disk log's lines
//   Host                             what a host backend provides
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------- host

struct Video;

// A host backend shows the video memory and turns real keys into key words.
// The terminal backend drives a real tty; the headless one does nothing, and
// tests read the video memory and push key words themselves.
struct Host {
    virtual ~Host() = default;
    virtual int input_fd() const { return -1; }  // descriptor to poll for keys, -1 none
    // Descriptor to poll for the host's own events (a new size), -1 none
    virtual int event_fd() const { return -1; }
    virtual void read_input() {}  // either readable: take the events, decode keys into kbd_push
    // pc_ms() at which the key parser wants input_timeout() (a lone ESC), -1 none
    virtual int64_t input_deadline_ms() const { return -1; }
    virtual void input_timeout() {}
    // True while decoded keys wait for room in the keyboard buffer; each
    // kbd_pop then calls read_input to move them on.
    virtual bool input_held() const { return false; }
    virtual void present(const Video&) {}  // draw what changed; one write per frame
    virtual void bell() {}                 // the terminal's bell
    virtual void suspend() {}              // hand the tty to a child program
    virtual void resume() {}               // take it back and redraw everything
    virtual void stop() {}                 // give the tty back (idempotent)
    virtual void emergency_stop() {}       // the same, async-signal-safe (crash path)
    virtual bool is_terminal() const { return false; }
    // True when giving the tty back takes the drawn screen away (an alternate
    // screen), so DOS console text must be repeated on the real stdout.
    virtual bool loses_screen() const { return false; }
};

Host* host_headless_create();

// Starts the machine on host h (owned from then on): video mode 3, blank screen,
// empty keyboard, tick counter running, TALVORN_* wiring read, signals SIGINT,
// SIGTERM and SIGHUP turned into the Ctrl-Break key word 0.
void pc_start(Host* h);
// Flushes the screen, runs nothing else and gives the host back; safe to call twice.
void pc_stop();
// Gives the host terminal back now, for the fatal path: afterwards teletype
// output (int 10h function 0Eh, 09h) goes to standard error as plain text.
void pc_release();
Host* pc_host();
// Registers a clean-up action run once by DOS function 4Ch and by pc_exit.
void pc_on_exit(void (*fn)());
// Ends the process in good order: exit actions, host given back, status code.
[[noreturn]] void pc_exit(int code);
// Keeps line (a newline is added) for standard error, written when pc_stop
// has given the screen back, after the console's text. Lines past 2 KiB in
// all are cut.
void pc_exit_note(const char* line);
// Registers an action run from the crash signals (SIGSEGV, SIGBUS, SIGABRT,
// SIGFPE) before the process dies; it must be async-signal-safe. At most
// kCrashActions; more are ignored.
constexpr int kCrashActions = 8;
void pc_on_crash(void (*fn)());

// ---------------------------------------------------------------- interrupts

// The nine-word register block of the software-interrupt entry.
struct Regs {
    uint16_t ax, bx, cx, dx, di, si, es, ds, bp;
};
inline uint8_t reg_hi(uint16_t r) {
    return static_cast<uint8_t>(r >> 8);
}
inline uint8_t reg_lo(uint16_t r) {
    return static_cast<uint8_t>(r & 0xFF);
}
inline void reg_sethi(uint16_t& r, uint8_t v) {
    r = static_cast<uint16_t>((r & 0x00FF) | (v << 8));
}
inline void reg_setlo(uint16_t& r, uint8_t v) {
    r = static_cast<uint16_t>((r & 0xFF00) | v);
}

constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;

// Issues software interrupt no with the registers of r and stores them back.
// flags receives the flags register as the function left it (carry for errors,
// zero for "no key" of int 16h function 01h). Implemented: int 10h functions
// 00h 01h 02h 03h 05h 06h 07h 08h 09h 0Ah 0Eh 0Fh; int 16h 00h 01h 02h;
// int 17h 00h 01h 02h; int 1Ah 00h; int 21h 02h 06h 07h 08h 09h 0Bh 0Eh 19h
// 1Ah 2Ah 2Ch 2Fh 3Bh 3Ch 3Dh 3Eh 3Fh 40h 41h 42h 43h 47h 4Bh 4Ch 4Eh 4Fh 56h.
// Anything else sets carry with AX = 1 (invalid function).
void pc_int(int no, Regs& r, uint16_t& flags);

// Far pointers: a host address handed through a segment register. pc_seg gives
// a segment for p (offset 0 then addresses p itself); pc_ptr turns a segment
// and offset from the registers back into the address. A small rotating table
// backs the segments, so a segment is valid for the few calls that follow.
uint16_t pc_seg(const void* p);
void* pc_ptr(uint16_t seg, uint16_t off);

// ---------------------------------------------------------------- video

constexpr int kRows = 25;
constexpr int kCols = 80;

// The text-mode video memory. Layers above write cells directly (as the
// originals wrote into video RAM) and call pc_touch() after writing.
struct Video {
    uint8_t ch[kRows][kCols];
    uint8_t at[kRows][kCols];
    int crow, ccol;        // hardware cursor; may be set off the screen (hidden then)
    uint8_t cstart, cend;  // cursor shape; cstart bit 5 set = hidden
    uint8_t mode;          // BIOS video mode (2, 3 or 7; any other is kept as set
                           // and shown as 3)
    uint32_t changes;      // bumped by pc_touch(); the host compares it
};
// Inline: written once for every character shown.
extern Video pc_video;
inline Video& pc_vid() {
    return pc_video;
}
inline void pc_touch() {
    ++pc_vid().changes;
}
bool pc_cursor_visible();

// The Unicode look-alike the PC's screen shows for each byte: 00h a blank,
// 01h-1Fh and 7Fh the glyphs of the control characters.
extern const uint16_t kCp437Unicode[256];

// The code page 437 byte whose glyph is code point cp: cp itself below 80h,
// the byte 80h-FFh that kCp437Unicode gives cp for, else -1. The glyphs of
// 01h-1Fh and 7Fh (U+263A and the rest) are not found: typed or received,
// those bytes are controls, and would be acted on or hidden instead of
// showing the character.
int cp437_of(uint32_t cp);

// UTF-8, decoded a byte at a time (typed keys, received text). The state
// between bytes; a new record starts between characters.
struct Utf8Dec {
    uint32_t cp = 0;               // bits of the character so far
    uint8_t need = 0;              // continuation bytes still to come
    uint8_t lo = 0x80, hi = 0xBF;  // bounds of the next continuation byte
};
constexpr int kUtf8More = -1;   // b is taken; the character needs more
constexpr int kUtf8Bad = -2;    // b cannot start a character; it is taken
constexpr int kUtf8Again = -3;  // b breaks the character begun: that start is
                                // given up, and b must be read again
// Takes byte b: the code point of a character it completes (ASCII between
// characters is itself), else one of the three above. Only well-formed
// characters come out: an overlong form, a surrogate or a code point above
// U+10FFFF breaks at the byte that shows it, so the longest start that
// could still have been a character is what is given up.
int utf8_step(Utf8Dec* d, uint8_t b);

// ---------------------------------------------------------------- keyboard

// BIOS key words: scan code << 8 | character. 0 is Ctrl-Break.
constexpr int kKbdSize = 256;
// false (and the key is lost) when full; a Ctrl-Break is never refused.
bool kbd_push(uint16_t word);
bool kbd_peek(uint16_t* word);  // oldest waiting key word, not taken; pumps host input
bool kbd_pop(uint16_t* word);   // takes it; false when none
// True while a Ctrl-Break waits anywhere in the buffer, behind other keys
// too, or is owed to a full one; from what the last pump brought.
bool kbd_break();
int kbd_count();
void kbd_clear();

// A key word is 16 bits, too few for a character that code page 437 has no
// byte for (€). Such a key is kKeyCodePoint, a scan code no key has with
// the character FEh (the small square): whatever reads only key words sees
// that glyph. Its code point rides beside it in the buffer; kbd_cp gives
// it once the word is taken.
constexpr uint16_t kKeyCodePoint = 0xFFFE;
// Pushes kKeyCodePoint with code point cp beside it; false when full.
bool kbd_push_cp(uint32_t cp);
// The code point beside the key word taken last (kbd_pop, int 16h, DOS
// console input), 0 when that was any other key.
uint32_t kbd_cp();

// ---------------------------------------------------------------- clock

uint32_t pc_ticks();  // BIOS ticks since midnight, 18.2065 a second
int64_t pc_ms();      // monotonic milliseconds since pc_start

struct LocalTime {
    int year, month, day, hour, minute, second, hundredths;
};
LocalTime pc_local_time();
// pc_local_time with the milliseconds of its second (0-999) in *ms when ms is
// not nullptr; one reading, so *ms / 10 is its hundredths.
LocalTime pc_local_ms(int* ms);
// Moves the emulated clock so that it reads t now; it runs on from there (tests).
void pc_set_local_time(const LocalTime& t);
// The local zone's abbreviation (tm_zone: "CET", "CEST", "UTC") in force
// at the local time t, at most cap - 1 characters and a terminator in buf;
// a time that summer time skips or repeats is read as the C library does.
void pc_zone_name(const LocalTime& t, char* buf, int cap);
// For tests and fuzz targets; the program runs in real time only. on: the
// machine's clock (pc_ms, pc_ticks, the DOS date and time, the frame pacing)
// stops reading the real clock and moves only when a sleep moves it. A
// sleep with a limit (pc_wait, pc_wait_io, pc_write_wait, pc_sleep_ms and
// every wait built on them: com_delay, the timers' waits) first looks at
// what could end it; when something has come it returns as the real one
// would, else the clock jumps to the sleep's end and it returns as at its
// time-out, at once. A sleep without a limit still sleeps on its sources.
// off: back to the real clock. Either way the clock reads on from where it
// stood. Main thread only.
void pc_clock_virtual(bool on);

// ---------------------------------------------------------------- waiting

// Flushes the screen, then sleeps in poll() on the host's input, the signal
// pipe and every wake descriptor for at most ms milliseconds (0 = just look).
// Returns early when any of them has something; host input is decoded into the
// keyboard buffer before returning. Returns 1 if something arrived, 0 on timeout.
// A negative ms waits without a limit.
int pc_wait(int ms);
// pc_wait that also ends when fd is readable or hung up; true when it is.
bool pc_wait_io(int fd, int ms);
// Writes n bytes of buf to fd, then sleeps as pc_wait(ms) does; a frame
// owed is drawn after the write, not before it. The count written, or -1
// with errno set.
ssize_t pc_write_wait(int fd, const void* buf, size_t n, int ms);
// Sleeps for ms milliseconds in good order (host input still decoded; the wake
// descriptors do not cut it short, since their owners drain them).
void pc_sleep_ms(int ms);
// Descriptors that wake pc_wait (the comm kit's wake-up pipe). They must be
// non-blocking: pc_wait reads a wake descriptor it found readable (through
// take, when given: the owner's own read, which may note that it is
// drained), so its owner may not rely on the descriptor staying readable
// afterwards.
void pc_add_wake_fd(int fd, void (*take)() = nullptr);
void pc_del_wake_fd(int fd);
// Cheap step called from keyboard tests: reads host input at most every
// millisecond and flushes the screen at most every ~20 ms. Costs no system call
// when neither is due (the clock is read through the vDSO).
void pc_service();
// Flushes the screen to the host now.
void pc_flush();

// ---------------------------------------------------------------- ports

// Port 43h (timer mode), 42h (channel 2 divisor, low then high byte) and 61h
// (bits 0 and 1 gate the speaker). Other ports read FFh and ignore writes.
void pc_outp(uint16_t port, uint8_t value);
uint8_t pc_inp(uint16_t port);
// The pitch in hertz the speaker sounds at, 0 while it is off (tests).
double pc_speaker_hz();

// ---------------------------------------------------------------- DOS console

// DOS standard output: teletype output into the video memory, where a line
// feed also returns to column 0 (the C run-time's text mode). What is written
// since the screen was last cleared whole is printed to the real standard
// output when the host (a terminal) is given back, so a message before an
// exit stays.
void pc_con_write(const char* s, size_t n);
void pc_con_puts(const char* s);
// DOS standard input, one line: from the keyboard with echo and Backspace
// editing when standard input is the terminal, else from the real stdin.
// Stores at most n - 1 bytes and a terminator, the line end included when it
// fits. Returns the count, 0 at end of input.
int pc_con_read(char* buf, int n);
// Everything written through pc_con_write since pc_start (tests).
const std::string& pc_con_text();

// ---------------------------------------------------------------- files

// The DOS file layer. Names in DOS form work: '\' separates, a leading drive
// letter and colon is dropped, and a name that does not exist as written is
// looked up without regard to case, component by component. "PRN", "PRN:",
// "LPT1" and "LPT1:" are the printer device (TALVORN_PRN); "NUL" is /dev/null.
// Modes are those of fopen ("r", "w", "a", "r+", "w+", "a+", with "b" for
// binary, "t" or nothing for text, and "x" after "w" for a file that must
// not exist yet). Text mode turns CR LF into '\n' and stops
// at Ctrl-Z when reading, and writes '\n' as CR LF. A failed write shows at
// the latest at the next flush: dos_fflush and dos_fclose then return -1.
// For reading only regular files open (and PRN and NUL); writing may also go
// to a device.
struct DFile;
DFile* dos_fopen(const char* name, const char* mode);  // nullptr on failure (dos_errtext)
int dos_fclose(DFile* f);                              // 0, or -1 when a write failed
int dos_fgetc(DFile* f);                               // byte 0..255 or -1 at end / error
char* dos_fgets(char* buf, int n, DFile* f);           // as fgets: at most n-1 bytes, line end kept
size_t dos_fread(void* buf, size_t size, size_t count, DFile* f);
size_t dos_fwrite(const void* buf, size_t size, size_t count, DFile* f);
int dos_fputc(int c, DFile* f);          // c, or -1 on error
int dos_fputs(const char* s, DFile* f);  // >= 0, or -1 on error
int dos_fprintf(DFile* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int dos_fflush(DFile* f);
// Makes the printer stream f one that never waits for the printer: what it
// does not take at once is kept for it (64 KB), written as it takes it, and
// what does not fit is lost. Nothing for other streams.
void dos_fnowait(DFile* f);
// 1 while bytes written to such a printer stream have been lost since the
// printer last took everything kept for it, else 0.
int dos_flost(DFile* f);
int dos_feof(DFile* f);
int dos_ferror(DFile* f);
long dos_ftell(DFile* f);
int dos_fseek(DFile* f, long off, int whence);
void dos_closeall();                               // flush and close every open DFile
int dos_remove(const char* name);                  // 0 or -1
int dos_rename(const char* from, const char* to);  // 0 or -1; never replaces an existing file
// A received file that never destroys the one it is named for. It is
// written under NAME.part, or the first of NAME.part2 .. NAME.part99 that
// does not exist, created exclusively beside NAME (beside the file that
// NAME links to, when it is a symbolic link). dos_rx_close puts it in
// NAME's place (keeping the replaced file's permissions) only when the
// receive ended well and brought at least one byte; else one that holds
// bytes stays as it is, and an empty one is removed. A name that is a
// device (PRN, NUL, a character device, a FIFO) is written directly.
struct DRxFile {
    DFile* f;
    std::string part;  // the host path written, or empty when direct
    std::string dest;  // the host path it replaces
};
// Opens r for binary writing: r->f, or nullptr (dos_errtext).
DFile* dos_rx_open(DRxFile* r, const char* name);
// Closes r->f, then ends as above: 0, or -1 when a write or the rename
// failed (the bytes then stay under r->part).
int dos_rx_close(DRxFile* r, bool good);
// The host path a DOS name resolves to (the case-insensitive lookup applied).
// A name rooted with '\\' (after an optional drive) starts at the drive's
// root, one rooted with '/' is a Linux path.
std::string dos_path(const char* name);
// Makes dir (relative to the current directory, or absolute) the root of
// drive C:, so that DOS's current directory and searches, which hold 64 and
// 80 characters, work below it however deep it lies; nullptr or "" gives the
// Linux root back (the default). The current directory is then reported
// relative to it, and cannot be reported outside it.
void dos_set_root(const char* dir);
// One entry of a directory listing.
struct DosEntry {
    std::string name;  // as spelled on disk
    bool dir;          // a directory (also through a symbolic link)
};
// Every entry of the directory the DOS name dir names (resolved as dos_path
// resolves it; "" or a drive alone is the current directory), "." and ".."
// left out, in byte order of the names. Unlike the DOS search (int 21h 4Eh)
// it also lists names that are not 8.3 and keeps their case. false, with the
// reason in dos_errtext() and out empty, when the directory cannot be read.
bool dos_list(const char* dir, std::vector<DosEntry>* out);
// The errno text of the last failure of the file layer or of pc_exec.
const char* dos_errtext();
// What name is when it exists and is not a regular file ("a directory", "a
// FIFO", "a character device", ...), for messages; nullptr otherwise. A read
// of such a file is refused (it could wait for ever for a writer).
const char* dos_kind(const char* name);

// ---------------------------------------------------------------- child programs

// The command processor: COMSPEC if set, else SHELL, else /bin/sh.
std::string pc_comspec();
// Runs cmdline through the command processor (-c cmdline), or an interactive
// command processor when cmdline is empty. The host terminal is handed to the
// child and taken back afterwards. Returns the child's exit status, or -1 when
// it could not be started (dos_errtext).
int pc_exec(const char* cmdline);
// Runs argv directly, no command processor in between, the host terminal
// handed over as by pc_exec; the "NAME=VALUE" entries of env are put into
// the child's environment alone. Returns as pc_exec.
int pc_run(const char* const argv[], const std::vector<std::string>& env);
// The file a command name finds on PATH (a regular file we may execute),
// as the command processor would look; "" when none.
std::string pc_which(const char* name);
// The message preparer shipped with the program: libexec/talvorn/message
// beside the running binary's bin directory when installed, talvorn-message
// beside the binary in the build tree; "" when neither is there.
std::string pc_preparer();

// ---------------------------------------------------------------- wiring

// The machine's wiring from the environment, with the defaults:
//   TALVORN_COM1 /dev/ttyS0, TALVORN_COM2 /dev/ttyS1, TALVORN_PRN talvorn.prn,
//   TALVORN_SOUND bell, TALVORN_MSGCODE 000000.
std::string wiring_get(const char* name);
// Whether each line of the disk log begins with its local time to the
// millisecond: as wiring_set_log_time last decided, else TALVORN_LOG_TIME
// set to anything but "" or "0". Read afresh at every call.
bool wiring_log_time();
// on 1 or 0 decides wiring_log_time whatever the environment says (the
// command line); -1 leaves it to TALVORN_LOG_TIME again.
void wiring_set_log_time(int on);
