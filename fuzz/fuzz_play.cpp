// The macro player fed any play buffer, in every split mode and with bytes
// arriving from the line meanwhile (an alert-2 reply may fire inside the
// play). Input: one byte of settings, the count of bytes the line brings and
// those bytes, then the play buffer. The line is in memory and the clock
// virtual, so pauses and breaks cost no wall time. The play must stay
// inside the windows and give the status back as it found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_line.h"
#include "fuzz_term.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 2) return 0;
    fuzz::mem_line();
    uint8_t set = d[0];
    size_t rx = d[1];
    size_t i = 2;
    if (rx > n - i) rx = n - i;

    term_reset();
    cfg = Settings{};
    cfg.port = 0;
    cfg.split_row = 12;
    cfg.split_mode = static_cast<int16_t>(set % 3 + 1);
    cfg.rx_hilite = (set >> 2) & 1;
    cfg.no_echo = (set >> 3) & 1;
    cfg.lf_after_cr = (set >> 4) & 1;
    cfg.wrap_col = (set >> 5) & 1 ? 30 : 0;
    cfg.alert2_on = 1;
    strcpy(cfg.alert2_text, "OK");
    strcpy(cfg.alert2_reply, "R|");
    cfg.rx_attr = 0x07;
    cfg.tx_attr = 0x17;
    cfg.hilite_attr = 0x0E;
    cfg.recall_lines = 20;
    cfg.mac_err = 1;
    cfg.brk_len = 1;
    fuzz::term_up((set >> 6) & 1);
    std::string before = fuzz::frame_cells();

    fuzz::mem_put(d + i, rx);
    i += rx;
    memset(mac_buf, 0, sizeof mac_buf);
    size_t len = n - i < kMacBufCap ? n - i : kMacBufCap;
    memcpy(mac_buf, d + i, len);
    int16_t busy = mac_busy;
    play_mac(set >> 7);
    if (mac_busy != busy) abort();  // the play left the status line's flag changed
    if (fuzz::frame_cells() != before) abort();
    fuzz::term_down();
    return 0;
}
