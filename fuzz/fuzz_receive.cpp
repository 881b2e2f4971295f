// The receive path fed any bytes, with every setting of highlighting, word
// wrap, alerts and the split screen, the display modes, and the disk log
// on. Input: two bytes of settings (the second also picks the display
// mode), the wrap column, three alert texts as [length][text], then the
// line's bytes; FE followed by a byte hands that byte, or the key code it
// names, to prt_ch of the transmit window in one of the echo modes instead.
// Whatever arrives stays inside the windows it is meant for and the disk
// log holds nothing the default display drops. The same input fed again
// with the line's bytes in runs through displ_run (their sizes drawn from
// the input) leaves the same screen, cursors, lines, recall buffer and disk
// log. The line is in memory (an alert-2 reply is sent there) and the clock
// virtual, so the pauses of what the path plays cost no wall time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_line.h"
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
    cfg.port = 0;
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
    // Mostly the default display, else one of the display modes.
    constexpr int kModes[8] = {0, 0, 0, kDispAnsi, kDispUtf8, kDispAnsi | kDispUtf8, kDispHex, 0};
    disp_set(kModes[b >> 3 & 7]);
}

// Hands a stretch of the line's bytes to displ_run in runs of the given
// sizes, as the receive step does: a byte it stops at goes through displ_rx.
void runs(const uint8_t* s, int n, const uint8_t* sizes, int nsizes, int* k) {
    for (int at = 0; at < n;) {
        int len = 1 + sizes[(*k)++ % nsizes] % 97;
        if (len > n - at) len = n - at;
        for (int done = 0; done < len;) {
            int got = displ_run(s + at + done, len - done, &tx_wn, &rx_wn);
            if (got < 0 || got > len - done) abort();
            done += got;
            if (done < len) displ_rx(static_cast<int8_t>(s[at + done++]), &tx_wn, &rx_wn);
        }
        at += len;
    }
}

// The line's bytes, byte by byte (sizes nullptr) or in runs, with the
// transmit window's echoes in between.
void feed(const uint8_t* d, size_t n, const uint8_t* sizes, int nsizes) {
    int k = 0;
    size_t i = 0;
    while (i < n) {
        if (d[i] == 0xFE && i + 1 < n) {
            uint8_t key = d[i + 1];
            int c = (key & 0x80) ? -(key & 0x7F) : key;
            prt_ch(&tx_wn, c, key % 3 + 1);
            i += 2;
            continue;
        }
        size_t end = i;
        while (end < n && !(d[end] == 0xFE && end + 1 < n)) ++end;
        if (sizes) {
            runs(d + i, static_cast<int>(end - i), sizes, nsizes, &k);
        } else {
            for (size_t j = i; j < end; ++j) displ_rx(static_cast<int8_t>(d[j]), &tx_wn, &rx_wn);
        }
        i = end;
    }
}

std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// What the receive path can change, but the log.
std::string state() {
    std::string s(reinterpret_cast<const char*>(&pc_vid().ch), sizeof pc_vid().ch);
    s.append(reinterpret_cast<const char*>(&pc_vid().at), sizeof pc_vid().at);
    for (int v : {rx_wn.crow, rx_wn.ccol, tx_wn.crow, tx_wn.ccol, pc_vid().crow, pc_vid().ccol,
                  static_cast<int>(rx_cnt), static_cast<int>(rc_cnt), static_cast<int>(rx_wn.attr)})
        s += std::to_string(v) + ",";
    s.append(rx_line, sizeof rx_line);
    s.append(rc_line, sizeof rc_line);
    for (int i = 0; rc_mf && i < rc_mf->count; ++i) s += std::string(mf_rwp(i, rc_mf)) + "\n";
    return s;
}

// Settings, terminal and log for one pass over the input; returns where
// the line's bytes start.
size_t start(const uint8_t* d, size_t n, const std::string& log) {
    fuzz::Input in{d, n};
    uint8_t mode = in.next();
    fuzz::mem_line();
    term_reset();
    settings(in);
    fuzz::term_up(mode & 1);
    scr_shown = (mode & 6) != 6;
    log_fp = dos_fopen(log.c_str(), "wb");
    return in.i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    static const std::string log = fuzz::scratch() + "/rx.log";
    size_t at = start(d, n, log);
    std::string before = fuzz::frame_cells();
    feed(d + at, n - at, nullptr, 0);
    if (fuzz::frame_cells() != before) abort();  // a cell outside the windows changed
    if (rx_cnt < 0 || rx_cnt > kRxLineCap || rc_cnt < 0 || rc_cnt > kRcLineCap) abort();
    std::string by_byte = state();
    fuzz::term_down();  // closes the log
    std::string logged = slurp(log);
    for (unsigned char c : logged)  // the display modes log the bytes as received
        if (disp_mode == 0 && (c >= 0x80 || c < 8)) abort();  // a byte the display drops was logged

    // The run sizes come from the input itself, read from its end.
    uint8_t sizes[16];
    int nsizes = 0;
    for (size_t j = n; j > 0 && nsizes < 16; --j) sizes[nsizes++] = d[j - 1];
    if (nsizes == 0) return 0;
    start(d, n, log);
    feed(d + at, n - at, sizes, nsizes);
    if (state() != by_byte) abort();  // runs left something else than bytes
    fuzz::term_down();
    if (slurp(log) != logged) abort();
    return 0;
}
