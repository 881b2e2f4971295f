// The receive path fed any bytes, with every setting of highlighting, word
// wrap, alerts and the split screen, and the disk log on. Input: two bytes of
// settings, the wrap column, three alert texts as [length][text], then the
// line's bytes; FE followed by a byte hands that byte, or the key code it
// names, to prt_ch of the transmit window in one of the echo modes instead.
// Whatever arrives stays inside the windows it is meant for and the disk
// log holds nothing the display drops.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_term.h"

namespace {

void text(fuzz::Input& in, char* out, size_t cap) {
    size_t len = in.next() % 24;
    size_t k = 0;
    for (; k < len && k + 1 < cap && in.more(); ++k) {
        uint8_t b = in.next();
        out[k] = static_cast<char>(b ? b : ' ');
    }
    out[k] = '\0';
}

void settings(fuzz::Input& in) {
    uint8_t a = in.next(), b = in.next();
    cfg = Settings{};
    cfg.split_row = 12;
    cfg.split_mode = static_cast<int16_t>(a % 3 + 1);
    cfg.rx_hilite = (a >> 2) & 1;
    cfg.alert1_on = (a >> 3) & 1;
    cfg.alert2_on = (a >> 4) & 1;
    cfg.alert3_on = (a >> 5) & 1;
    cfg.lf_after_cr = (a >> 6) & 1;
    cfg.sound = (a >> 7) & 1;
    cfg.wrap_col = static_cast<int16_t>(in.next() % 257);
    cfg.rx_attr = 0x07;
    cfg.tx_attr = 0x17;
    cfg.hilite_attr = 0x0E;
    cfg.recall_lines = static_cast<int16_t>(b % 8 == 0 ? 1 : 50);
    cfg.mac_err = 1;
    cfg.disk_log = 1;
    text(in, cfg.alert1_text, sizeof cfg.alert1_text);
    text(in, cfg.alert2_text, sizeof cfg.alert2_text);
    text(in, cfg.alert3_text, sizeof cfg.alert3_text);
    strcpy(cfg.alert2_reply, "OK");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    fuzz::pc_up();
    static const std::string log = fuzz::scratch() + "/rx.log";
    fuzz::Input in{d, n};
    uint8_t mode = in.next();
    term_reset();
    settings(in);
    fuzz::term_up(mode & 1);
    scr_shown = (mode & 6) != 6;
    log_fp = dos_fopen(log.c_str(), "wb");
    std::string before = fuzz::frame_cells();

    while (in.more()) {
        uint8_t b = in.next();
        if (b == 0xFE && in.more()) {
            uint8_t k = in.next();
            int c = (k & 0x80) ? -(k & 0x7F) : k;
            prt_ch(&tx_wn, c, k % 3 + 1);
            continue;
        }
        displ_rx(static_cast<int8_t>(b), &tx_wn, &rx_wn);
    }
    if (fuzz::frame_cells() != before) abort();  // a cell outside the windows changed
    if (rx_cnt < 0 || rx_cnt > kRxLineCap || rc_cnt < 0 || rc_cnt > kRcLineCap) abort();

    fuzz::term_down();  // closes the log
    std::ifstream f(log, std::ios::binary);
    std::string logged((std::istreambuf_iterator<char>(f)), {});
    for (unsigned char c : logged)
        if (c >= 0x80 || c < 8) abort();  // a byte the display drops was logged
    return 0;
}
