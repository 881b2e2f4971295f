// The "Toggle Paramaters" menu: switches and a few values of the Settings,
// changed in memory for the rest of the run.
#include "control/control.h"
#include "control/settings.h"
#include "platform/window/entry.h"
#include "services/services.h"

namespace {

constexpr int kItems = 20;
constexpr int kItemWidth = 26;
constexpr int kExit = 20;
constexpr int kAlertField = 60;
constexpr int kWrapMax = 256;

const char* on_off(int16_t flag, const char* on, const char* off) {
    return flag == 1 ? on : off;
}

const char* split_text() {
    switch (cfg.split_mode) {
        case 1:
            return "Split Scr. in Char. mode ";
        case 2:
            return "Split Scr. in Line mode  ";
        case 3:
            return "Split Scr. in Buffer mode";
        default:
            return "";
    }
}

void fill_items(MFILE* list) {
    const char* items[kItems] = {
        on_off(cfg.rx_hilite, "Recieve Highlighting  ON ", "Recieve Highlighting  OFF"),
        split_text(),
        on_off(cfg.sound, "Sound is ON              ", "Sound is OFF             "),
        on_off(cfg.alert1_on, "Alert 1 ON               ", "Alert 1 OFF              "),
        "Alert 1 Setup            ",
        on_off(cfg.alert2_on, "Alert 2 ON               ", "Alert 2 OFF              "),
        "Alert 2 Setup            ",
        on_off(cfg.alert3_on, "Alert 3 ON               ", "Alert 3 OFF              "),
        "Alert 3 Setup            ",
        cfg.stamp_mode == 1 ? "T/D Stamp - Single Line  " : "T/D Stamp - Double Line  ",
        " Change Split Screen Size",
        on_off(cfg.timer_on, "Display Timer        ON ", "Display Timer       OFF "),
        "Change Display Timer    ",
        "Change Word-Wrap Point   ",
        " reserved                ",
        " reserved                ",
        " reserved                ",
        " reserved                ",
        " reserved                ",
        " Exit                    ",
    };
    for (int i = 0; i < kItems; ++i) mf_rwrpl(items[i], i, list);
}

void flip(int16_t* flag) {
    *flag = *flag == 1 ? 0 : 1;
}

void next_split_mode(WINDOW* tx) {
    cfg.split_mode = static_cast<int16_t>(cfg.split_mode + 1 > 3 ? 1 : cfg.split_mode + 1);
    cl_wn(tx);
    mv_cs(0, 0, tx);
}

// The entry field holds 60 characters, one more than the alert texts, so it
// is edited in a buffer of its own and cut to the text's capacity.
void alert_setup(const char* prompt, char* text) {
    char field[kAlertField + 1] = {};
    str_cat(field, sizeof field, text);
    get_data(5, 5, prompt, def_pic('X', kAlertField), GD_TEXT, field);
    text[0] = 0;
    str_cat(text, kIniText + 1, field);
}

void number_entry(const char* prompt, int figures, int16_t* target) {
    get_data(3, 50, prompt, def_pic('9', figures), GD_INT, target);
}

void do_item(int item, WINDOW* tx) {
    switch (item) {
        case 1:
            flip(&cfg.rx_hilite);
            break;
        case 2:
            next_split_mode(tx);
            break;
        case 3:
            flip(&cfg.sound);
            break;
        case 4:
            flip(&cfg.alert1_on);
            break;
        case 5:
            alert_setup("Alert #1:", cfg.alert1_text);
            break;
        case 6:
            flip(&cfg.alert2_on);
            break;
        case 7:
            alert_setup("Alert #2:", cfg.alert2_text);
            break;
        case 8:
            flip(&cfg.alert3_on);
            break;
        case 9:
            alert_setup("Alert #3:", cfg.alert3_text);
            break;
        case 10:
            cfg.stamp_mode = static_cast<int16_t>(cfg.stamp_mode == 1 ? 2 : 1);
            break;
        case 11:
            if (!split_on) number_entry("Split Screen At:", 2, &cfg.split_row);
            break;
        case 12:
            flip(&cfg.timer_on);
            break;
        case 13:
            number_entry("Timer in minutes:", 2, &cfg.timer_min);
            break;
        case 14:
            number_entry("Word-Wrap Point:", 3, &cfg.wrap_col);
            // A negative point would turn every space into a line end; the
            // settings file refuses it too.
            if (cfg.wrap_col > kWrapMax) cfg.wrap_col = kWrapMax;
            if (cfg.wrap_col < 0) cfg.wrap_col = 0;
            break;
        default:
            break;
    }
}

}  // namespace

void toggles(WINDOW* tx, WINDOW* /*rx*/) {
    MFILE* list = mf_def(nullptr, 21, 28);
    if (!list) return;
    WINDOW w;
    defs_wn(&w, 5, 45, 7, 30, WN_DOUBLE);
    title_wn(&w, " Toggle Paramaters ", 0);
    w.attr = 1;
    w.mf = list;
    int item = 1;
    for (;;) {
        fill_items(list);
        int chosen = menu2(&w, kItems, kItemWidth, 1, item);
        if (chosen == 0 || chosen == kExit) break;
        item = chosen;
        do_item(chosen, tx);
    }
    free_mem(list);
}
