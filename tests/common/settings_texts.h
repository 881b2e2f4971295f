// The text fields of the Settings record, for the checks that whatever a
// settings file holds, every text read from it ends inside its array.
//
//   unended_text   the name of the first text of cfg with no terminator, or nullptr
#pragma once

#include <cstddef>
#include <cstring>

#include "term/settings.h"

inline const char* unended_text() {
    struct Text {
        const char* name;
        const char* p;
        size_t cap;
    };
    const Text texts[] = {
        {"stamp_text", cfg.stamp_text, sizeof cfg.stamp_text},
        {"stamp_fmt", cfg.stamp_fmt, sizeof cfg.stamp_fmt},
        {"f2_label", cfg.f2_label, sizeof cfg.f2_label},
        {"f3_label", cfg.f3_label, sizeof cfg.f3_label},
        {"f5_label", cfg.f5_label, sizeof cfg.f5_label},
        {"mac_dir", cfg.mac_dir, sizeof cfg.mac_dir},
        {"msg_dir", cfg.msg_dir, sizeof cfg.msg_dir},
        {"log_dir", cfg.log_dir, sizeof cfg.log_dir},
        {"alert1_text", cfg.alert1_text, sizeof cfg.alert1_text},
        {"alert2_text", cfg.alert2_text, sizeof cfg.alert2_text},
        {"alert2_reply", cfg.alert2_reply, sizeof cfg.alert2_reply},
        {"alert3_text", cfg.alert3_text, sizeof cfg.alert3_text},
        {"start_mac", cfg.start_mac, sizeof cfg.start_mac},
        {"exit_mac", cfg.exit_mac, sizeof cfg.exit_mac},
        {"spare_mac1", cfg.spare_mac1, sizeof cfg.spare_mac1},
        {"spare_mac2", cfg.spare_mac2, sizeof cfg.spare_mac2},
    };
    for (const Text& t : texts)
        if (!std::memchr(t.p, '\0', t.cap)) return t.name;
    for (int i = 0; i < 10; ++i) {
        if (!std::memchr(cfg.shift_mac[i], '\0', sizeof cfg.shift_mac[i])) return "shift_mac";
        if (!std::memchr(cfg.ctrl_mac[i], '\0', sizeof cfg.ctrl_mac[i])) return "ctrl_mac";
        if (!std::memchr(cfg.alt_mac[i], '\0', sizeof cfg.alt_mac[i])) return "alt_mac";
    }
    for (int i = 0; i < 9; ++i) {
        if (!std::memchr(cfg.lev3_label[i], '\0', sizeof cfg.lev3_label[i])) return "lev3_label";
        if (!std::memchr(cfg.lev3_mac[i], '\0', sizeof cfg.lev3_mac[i])) return "lev3_mac";
    }
    return nullptr;
}
