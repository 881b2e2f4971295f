// The settings reader and validator fed any bytes as talvorn.ini. Whatever
// the file, reading it stays inside the record, the validator names a fault
// or passes, and a record that passes converts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_common.h"
#include "settings_texts.h"
#include "term/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    fuzz::pc_up();
    std::string path = fuzz::put_file("talvorn.ini", d, n);
    cfg = Settings{};
    DFile* f = dos_fopen(path.c_str(), "rb");
    if (!f) abort();
    read_ini(f);
    dos_fclose(f);
    if (cfg.timer_min < 2 || cfg.timer_min > 99 || cfg.brk_len != 5) abort();
    if (unended_text()) abort();
    static Settings before;
    memcpy(&before, &cfg, sizeof cfg);
    char buf[80];
    const char* fault = ini_fault(buf, sizeof buf);
    if (memcmp(&before, &cfg, sizeof cfg) != 0) abort();  // the validator changed the record
    if (fault && strnlen(fault, 200) == 200) abort();
    if (!fault) {
        ini_convert();
        if (cfg.port != 0 && cfg.port != 1) abort();
    }
    return 0;
}
