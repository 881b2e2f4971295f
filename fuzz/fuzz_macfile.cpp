// Macro files fed any lines: the command lines (the wait with its time-out
// and expected text, the log and printer switches, the end) and the lines
// played, with bytes arriving from the line for the waits to find. Input:
// the count of bytes the line brings and those bytes, then the file. The
// line is in memory and the clock virtual: pauses, breaks and waits cost no
// wall time. A wait that finds nothing more to read lets a second pass at
// each of its naps, so short time-outs run out, and is ended with ESC at
// the eighth. The run must stay inside the windows and leave the status as
// it found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/features.h"
#include "fuzz_line.h"
#include "fuzz_term.h"

namespace {

constexpr int kIdleMs = 1000;
constexpr int kIdleEsc = 8;

// "!LOGON" asks for a log name that no one is there to type: it becomes
// "!LOG0N", and the log is on from the start instead, for "!LOGOFF" to find.
void no_log_prompt(std::string& s) {
    for (size_t at = s.find("!LOGON"); at != std::string::npos; at = s.find("!LOGON", at))
        s[at + 4] = '0';
}

int idle_calls = 0;  // of this run

// A wait's nap, and a modal window's: the far side takes what was sent,
// time passes, then ESC comes.
void idle() {
    char sink[512];
    while (com_mem_sent(0, sink, sizeof sink) > 0) {
    }
    pc_sleep_ms(kIdleMs);
    if (++idle_calls % kIdleEsc == 0) kbd_push(fuzz::kEscWord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 1) return 0;
    fuzz::mem_line();
    size_t rx = d[0];
    size_t i = 1;
    if (rx > n - i) rx = n - i;
    std::string file(reinterpret_cast<const char*>(d + i + rx), n - i - rx);
    no_log_prompt(file);
    std::string path =
        fuzz::put_file("MACRO1.TLM", reinterpret_cast<const uint8_t*>(file.data()), file.size());

    term_reset();
    cfg = Settings{};
    cfg.port = 0;
    cfg.split_row = 12;
    cfg.split_mode = 1;
    cfg.rx_attr = 0x07;
    cfg.tx_attr = 0x17;
    cfg.recall_lines = 20;
    cfg.mac_err = 1;
    cfg.brk_len = 1;
    snprintf(cfg.log_dir, sizeof cfg.log_dir, "%s/", fuzz::scratch().c_str());
    fuzz::term_up(false);
    md_idle = idle;
    idle_calls = 0;
    log_fp = dos_fopen((fuzz::scratch() + "/TALVORN.LOG").c_str(), "wb");
    cfg.disk_log = log_fp != nullptr;
    std::string before = fuzz::frame_cells();

    fuzz::mem_put(d + i, rx);
    snprintf(fname_buf, sizeof fname_buf, "%s", path.c_str());
    int16_t rc = run_macfile(0);
    // Played, not opened, a wait failed, or not taken whole by the line.
    if (rc < 0 || rc > 4 || rc == 2) abort();
    if (mac_busy != 0) abort();  // left showing "WAIT"
    if (fuzz::frame_cells() != before) abort();
    fuzz::term_down();
    return 0;
}
