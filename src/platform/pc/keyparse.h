// Key decoding: the bytes a terminal sends for its keys, and the passage of
// time, become BIOS key words (scan code << 8 | character), and, when asked,
// code points for characters that code page 437 lacks. Nothing here
// touches a terminal: the terminal backend feeds it what it reads, tests and
// fuzzers feed it byte strings and clock readings.
//
// Index
//   kKey*                      key words of the keys the parser names itself
//   KeyOut, kKeyCpFlag         what the decoder puts out: key words, code points flagged
//   KeyCharset                 how bytes from 80h up are read (UTF-8, Latin-1, not at all)
//   KeyParser                  the decoder
//     add                      one more byte string for a key (terminfo's, for this TERM)
//     set_charset              the input's charset
//     set_code_points          characters the code page lacks come out instead of dropped
//     set_mark_breaks          the tty marks a break as FF 00 00 (termios PARMRK)
//     feed                     decode bytes into key words
//     timeout                  settle a lone ESC or a cut-off sequence once its time is up
//     deadline                 when timeout() is due, -1 when nothing waits
//     reset                    forget what is pending
//
// The xterm forms (CSI and SS3, with the ;2 Shift, ;3 Alt, ;5 Ctrl modifiers
// and their mixtures), the Linux console's and rxvt's are known without being
// added, so modified function keys decode under every TERM. An ESC before a
// key is Alt; an ESC with nothing after it for kEscWaitMs is the ESC key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/pc.h"

// The decoder's output, in the order of the keys: key words, and, with
// set_code_points, kKeyCpFlag | the code point of a character that code page
// 437 has no byte for (the host pushes it with kbd_push_cp).
using KeyOut = std::vector<uint32_t>;
constexpr uint32_t kKeyCpFlag = 0x80000000u;

constexpr uint16_t kKeyBreak = 0x0000;  // Ctrl-Break
constexpr uint16_t kKeyEsc = 0x011B;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyBackTab = 0x0F00;  // Shift-Tab
constexpr uint16_t kKeyEnter = 0x1C0D;

// How long a lone ESC (or ESC [ / ESC O) waits for the rest of a sequence,
// and how long a sequence cut off further in waits before it is dropped.
constexpr int kEscWaitMs = 50;
constexpr int kSeqWaitMs = 250;

enum class KeyCharset {
    Utf8,    // characters arrive UTF-8 encoded
    Latin1,  // one byte per character, ISO 8859-1
    Ascii,   // bytes from 80h up are dropped
};

class KeyParser {
   public:
    static constexpr int kSeqMax = 32;     // longest sequence kept; longer ones are dropped
    static constexpr int kTableMax = 160;  // strings add() can hold

    KeyParser();

    // Teaches the byte string seq (ESC first, terminator-ended) as key word
    // word; it is preferred to the built-in forms. Returns false, and learns
    // nothing, for an empty string, one not led by ESC, one longer than
    // kSeqMax or a full table.
    bool add(const char* seq, uint16_t word);

    // Characters from 80h up, read as input says, become the code page 437
    // byte whose glyph they are (cp437_of); those the code page lacks are
    // dropped unless set_code_points is on. With Ascii only ASCII is kept.
    void set_charset(KeyCharset input);

    // With on, a character from A0h up that the code page lacks (€) comes
    // out as kKeyCpFlag | its code point instead of being dropped. The C1
    // controls (80h-9Fh) are never characters and are dropped either way.
    void set_code_points(bool on);

    // With on, FF 00 00 is a break (Ctrl-Break, word 0) and FF FF one FF byte,
    // as the tty delivers them under PARMRK.
    void set_mark_breaks(bool on);

    // Decodes n bytes read at now_ms, appending each complete key word to out.
    // A lone ESC or an unfinished sequence stays pending (see deadline); if
    // its time was already up at now_ms it is settled before the new bytes.
    void feed(const uint8_t* p, size_t n, int64_t now_ms, KeyOut& out);

    // Settles what is pending when now_ms has reached deadline(): a lone ESC
    // becomes the ESC key, ESC [ and ESC O become Alt-[ and Alt-O, a longer
    // cut-off sequence is dropped. Does nothing before the deadline.
    void timeout(int64_t now_ms, KeyOut& out);

    // The clock reading at which timeout() has work, -1 when nothing is pending.
    int64_t deadline() const;

    // Drops pending bytes (an unfinished sequence, a partial UTF-8 character).
    void reset();

   private:
    struct Entry {
        uint8_t len;
        uint8_t bytes[kSeqMax];
        uint16_t word;
    };
    struct Match {
        int exact;    // word of the table entry equal to the pending bytes, -1 none
        bool longer;  // some entry starts with the pending bytes and is longer
    };

    void byte(uint8_t b, int64_t now, KeyOut& out);
    bool marked(uint8_t b, int64_t now, KeyOut& out);
    void data(uint8_t b, int64_t now, KeyOut& out);
    void ground(uint8_t b, int64_t now, KeyOut& out);
    void pending(uint8_t b, int64_t now, KeyOut& out);
    void settle(bool final, int64_t now, KeyOut& out);
    void unmatched(int64_t now, KeyOut& out);
    void cut_off(int64_t now, KeyOut& out);
    void skip(uint8_t b, int64_t now, KeyOut& out);
    void emit(uint16_t word, KeyOut& out);
    void emit_key(uint16_t word, KeyOut& out);
    void character(uint32_t cp, KeyOut& out);
    void utf8(uint8_t b, int64_t now, KeyOut& out);
    Match lookup() const;
    void clear_pending();

    Entry table_[kTableMax] = {};
    int ntable_ = 0;

    uint8_t pend_[kSeqMax] = {};
    int npend_ = 0;        // bytes of an escape sequence, pend_[0] is ESC
    bool alt_ = false;     // an ESC came before the pending one: Alt for what follows
    int64_t last_ms_ = 0;  // when the last pending byte came

    Utf8Dec u8_;  // UTF-8 character being assembled

    bool skip_ = false;  // swallowing the rest of an overlong sequence

    bool mark_breaks_ = false;
    int mark_ = 0;  // PARMRK state: 1 after FF, 2 after FF 00

    KeyCharset input_ = KeyCharset::Ascii;
    bool code_points_ = false;
};
