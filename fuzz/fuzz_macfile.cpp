// Macro files fed any lines: the command lines (the wait with its time-out
// and expected text, the log and printer switches, the end) and the lines
// played, with bytes arriving from the line for the waits to find. Input:
// the count of bytes the line brings and those bytes, then the file. A wait
// that finds nothing more to read is ended with ESC at once. The run must
// stay inside the windows and leave the status as it found it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/features.h"
#include "fuzz_line.h"
#include "fuzz_term.h"

namespace {

// Pauses and breaks only take time: "~" becomes ".", "^2" "^3", "^4" is
// followed by "0", as in fuzz_play. "!LOGON" asks for a log name that no
// one is there to type: it becomes "!LOG0N", and the log is on from the
// start instead, for "!LOGOFF" to find.
void quick(std::string& s) {
    for (size_t at = s.find("!LOGON"); at != std::string::npos; at = s.find("!LOGON", at))
        s[at + 4] = '0';
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '~') s[i] = '.';
        if (s[i] == '^' && i + 1 < s.size() && s[i + 1] == '2') s[i + 1] = '3';
        if (s[i] == '^' && i + 2 < s.size() && s[i + 1] == '4') s[i + 2] = '0';
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 1) return 0;
    int fd = fuzz::line_peer();
    fuzz::line_quiet(fd);
    size_t rx = d[0];
    size_t i = 1;
    if (rx > n - i) rx = n - i;
    std::string file(reinterpret_cast<const char*>(d + i + rx), n - i - rx);
    quick(file);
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
    log_fp = dos_fopen((fuzz::scratch() + "/TALVORN.LOG").c_str(), "wb");
    cfg.disk_log = log_fp != nullptr;
    std::string before = fuzz::frame_cells();

    fuzz::put(fd, d + i, rx);
    snprintf(fname_buf, sizeof fname_buf, "%s", path.c_str());
    int16_t rc = run_macfile(0);
    if (rc != 0 && rc != 1 && rc != 3) abort();
    if (mac_busy != 0) abort();  // left showing "WAIT"
    if (fuzz::frame_cells() != before) abort();
    fuzz::term_down();
    return 0;
}
