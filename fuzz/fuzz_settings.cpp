// The settings reader and validator fed any bytes as talvorn.ini. Whatever
// the file, reading it stays inside the record, the validator names a fault
// or passes, and a record that passes converts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "control/settings.h"
#include "fuzz_common.h"

namespace {

// Every text of the record ends inside its array.
void check_texts() {
    struct Text {
        const char* p;
        size_t cap;
    };
    const Text texts[] = {
        {cfg.stamp_text, sizeof cfg.stamp_text},     {cfg.stamp_fmt, sizeof cfg.stamp_fmt},
        {cfg.f2_label, sizeof cfg.f2_label},         {cfg.f3_label, sizeof cfg.f3_label},
        {cfg.f5_label, sizeof cfg.f5_label},         {cfg.mac_dir, sizeof cfg.mac_dir},
        {cfg.msg_dir, sizeof cfg.msg_dir},           {cfg.log_dir, sizeof cfg.log_dir},
        {cfg.alert1_text, sizeof cfg.alert1_text},   {cfg.alert2_text, sizeof cfg.alert2_text},
        {cfg.alert2_reply, sizeof cfg.alert2_reply}, {cfg.alert3_text, sizeof cfg.alert3_text},
        {cfg.start_mac, sizeof cfg.start_mac},       {cfg.exit_mac, sizeof cfg.exit_mac},
        {cfg.spare_mac1, sizeof cfg.spare_mac1},     {cfg.spare_mac2, sizeof cfg.spare_mac2},
    };
    for (const Text& t : texts)
        if (strnlen(t.p, t.cap) == t.cap) abort();
    for (int i = 0; i < 10; ++i) {
        if (strnlen(cfg.shift_mac[i], kIniKey + 1) > kIniKey) abort();
        if (strnlen(cfg.ctrl_mac[i], kIniKey + 1) > kIniKey) abort();
        if (strnlen(cfg.alt_mac[i], kIniKey + 1) > kIniKey) abort();
    }
    for (int i = 0; i < 9; ++i) {
        if (strnlen(cfg.lev3_label[i], kIniLabel + 1) > kIniLabel) abort();
        if (strnlen(cfg.lev3_mac[i], kIniKey + 1) > kIniKey) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    fuzz::pc_up();
    std::string path = fuzz::put_file("talvorn.ini", d, n);
    cfg = Settings{};
    DFile* f = dos_fopen(path.c_str(), "rb");
    if (!f) abort();
    read_ini(f);
    dos_fclose(f);
    if (cfg.timer_min < 2 || cfg.timer_min > 99 || cfg.brk_len != 5) abort();
    check_texts();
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
