// A headless terminal for the control tests: the Settings with sensible
// colours, the main windows built, an empty recall buffer, the keyboard
// empty (terminal_fixture.h has the helpers).
#pragma once

#include <cstdio>
#include <string>

#include "terminal_fixture.h"

namespace control_test {

using namespace term_test;

class Terminal : public ::testing::Test {
   protected:
    void SetUp() override {
        term_up([](Settings& s) {
            s.split_row = 12;
            s.split_mode = kSplitChar;
            s.timer_min = 10;
            s.recall_lines = 30;
            s.fk_attr = 0x70;
            s.fk_label_attr = 0x1F;
            s.rx_attr = s.tx_attr = s.rc_attr = 0x07;
            s.rx_border = s.tx_border = s.rc_border = 0x0F;
            s.hilite_attr = 0x0E;
            s.brk_len = 5;
            std::snprintf(s.f2_label, sizeof s.f2_label, "Return");
            std::snprintf(s.f3_label, sizeof s.f3_label, "Ctrl-C");
            std::snprintf(s.f5_label, sizeof s.f5_label, " Esc  ");
            for (int i = 0; i < 9; ++i)
                std::snprintf(s.lev3_label[i], sizeof s.lev3_label[i], "Lab %d ", i + 1);
        });
    }

    void TearDown() override { term_down(); }

    static void recall_lines(int n) {
        for (int i = 0; i < n; ++i) add_line(("line " + std::to_string(i)).c_str(), rc_mf);
    }
};

}  // namespace control_test
