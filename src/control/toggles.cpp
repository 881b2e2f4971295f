// The "Toggle Paramaters" menu: switches and a few values of the Settings,
// changed in memory for the rest of the run.
#include "control/control.h"
#include "platform/window/entry.h"
#include "services/services.h"
#include "term/settings.h"

namespace {

constexpr int kItemWidth = 26;
constexpr int kAlertField = 60;
// Highest word-wrap point that wrap_entry lets stand.
constexpr int kWrapMax = 256;

// Any value but 1 reads as off, the same test flip uses, so the label and the next change agree.
const char* on_off(int16_t flag, const char* on, const char* off) {
    return flag == 1 ? on : off;
}

const char* split_text() {
    switch (cfg.split_mode) {
        case kSplitChar:
            return "Split Scr. in Char. mode ";
        case kSplitLine:
            return "Split Scr. in Line mode  ";
        case kSplitBuf:
            return "Split Scr. in Buffer mode";
        default:
            return "";
    }
}

// Also brings a stray value back into range: 5 counts as off and becomes 1.
void flip(int16_t* flag) {
    *flag = *flag == 1 ? 0 : 1;
}

// Steps 1, 2, 3 and back to 1; a mode above 3 also lands on 1. The transmit window is emptied and
// its cursor sent home, so text typed under the old mode isn't carried into the new one.
void next_split_mode(WINDOW* tx) {
    cfg.split_mode =
        static_cast<int16_t>(cfg.split_mode + 1 > kSplitBuf ? kSplitChar : cfg.split_mode + 1);
    cl_wn(tx);
    mv_cs(0, 0, tx);
}

// The entry field holds 60 characters, one more than the alert texts, so it
// is edited in a buffer of its own and cut to the text's capacity.
void alert_setup(const char* prompt, char* text) {
    char field[kAlertField + 1] = {};
    str_cat(field, sizeof field, text);
    get_data(5, 5, prompt, def_pic('X', kAlertField), GD_TEXT, field);
    // str_cat appends, so the old text is cut to nothing first; otherwise the edited text would
    // land behind it.
    text[0] = 0;
    str_cat(text, kIniText + 1, field);
}

// Limits the number of digits, not the value. Range checks lie elsewhere: wrap_entry clamps at
// once, tx_define clamps split_row at the next split.
void number_entry(const char* prompt, int figures, int16_t* target) {
    get_data(3, 50, prompt, def_pic('9', figures), GD_INT, target);
}

void wrap_entry(WINDOW*) {
    // The entry goes straight into the setting, so the clamps must follow it: three figures allow
    // 999, which becomes 256.
    number_entry("Word-Wrap Point:", 3, &cfg.wrap_col);
    // A negative point would turn every space into a line end; the settings
    // file refuses it too.
    if (cfg.wrap_col > kWrapMax) cfg.wrap_col = kWrapMax;
    if (cfg.wrap_col < 0) cfg.wrap_col = 0;
}

// The menu's lines in order, each with what choosing it does; a line
// without an action (the reserved ones, Exit) does nothing.
struct Item {
    // A function rather than a fixed string, so that each fill shows the setting's present value.
    const char* (*label)();
    void (*act)(WINDOW* tx);
};

const Item kMenu[] = {
    {[] { return on_off(cfg.rx_hilite, "Recieve Highlighting  ON ", "Recieve Highlighting  OFF"); },
     [](WINDOW*) { flip(&cfg.rx_hilite); }},
    {split_text, next_split_mode},
    {[] { return on_off(cfg.sound, "Sound is ON              ", "Sound is OFF             "); },
     [](WINDOW*) { flip(&cfg.sound); }},
    {[] { return on_off(cfg.alert1_on, "Alert 1 ON               ", "Alert 1 OFF              "); },
     [](WINDOW*) { flip(&cfg.alert1_on); }},
    {[] { return "Alert 1 Setup            "; },
     [](WINDOW*) { alert_setup("Alert #1:", cfg.alert1_text); }},
    {[] { return on_off(cfg.alert2_on, "Alert 2 ON               ", "Alert 2 OFF              "); },
     [](WINDOW*) { flip(&cfg.alert2_on); }},
    {[] { return "Alert 2 Setup            "; },
     [](WINDOW*) { alert_setup("Alert #2:", cfg.alert2_text); }},
    {[] { return on_off(cfg.alert3_on, "Alert 3 ON               ", "Alert 3 OFF              "); },
     [](WINDOW*) { flip(&cfg.alert3_on); }},
    {[] { return "Alert 3 Setup            "; },
     [](WINDOW*) { alert_setup("Alert #3:", cfg.alert3_text); }},
    {[] { return cfg.stamp_mode == 1 ? "T/D Stamp - Single Line  " : "T/D Stamp - Double Line  "; },
     [](WINDOW*) { cfg.stamp_mode = static_cast<int16_t>(cfg.stamp_mode == 1 ? 2 : 1); }},
    {[] { return " Change Split Screen Size"; },
     [](WINDOW*) {
         // Refused while split: the windows on screen were laid out from the old row, and tx_last
         // computes from cfg.split_row, so the two would disagree. A new row takes effect when
         // split calls tx_define.
         if (!split_on) number_entry("Split Screen At:", 2, &cfg.split_row);
     }},
    {[] { return on_off(cfg.timer_on, "Display Timer        ON ", "Display Timer       OFF "); },
     [](WINDOW*) { flip(&cfg.timer_on); }},
    {[] { return "Change Display Timer    "; },
     [](WINDOW*) { number_entry("Timer in minutes:", 2, &cfg.timer_min); }},
    {[] { return "Change Word-Wrap Point   "; }, wrap_entry},
    {[] { return " reserved                "; }, nullptr},
    {[] { return " reserved                "; }, nullptr},
    {[] { return " reserved                "; }, nullptr},
    {[] { return " reserved                "; }, nullptr},
    {[] { return " reserved                "; }, nullptr},
    {[] { return " Exit                    "; }, nullptr},
};
constexpr int kItems = sizeof kMenu / sizeof kMenu[0];
static_assert(kItems == 20, "the toggle menu has twenty lines, Exit the last");
// Menu choices count from 1, so the last line's number equals the count; Exit has to stay last in
// kMenu.
constexpr int kExit = kItems;

void fill_items(MFILE* list) {
    for (int i = 0; i < kItems; ++i) mf_rwrpl(kMenu[i].label(), i, list);
}

// Choice 1 is kMenu[0]. A reserved line, such as choice 15, has a null action and just brings the
// menu up again.
void do_item(int item, WINDOW* tx) {
    if (item >= 1 && item <= kItems && kMenu[item - 1].act) kMenu[item - 1].act(tx);
}

}  // namespace

void toggles(WINDOW* tx, WINDOW* /*rx*/) {
    // Without memory for the list the menu doesn't open and no setting changes.
    MFILE* list = mf_def(nullptr, 21, 28);
    if (!list) return;
    WINDOW w;
    defs_wn(&w, 5, 45, 7, 30, WN_DOUBLE);
    title_wn(&w, " Toggle Paramaters ", 0);
    w.attr = 1;
    w.mf = list;
    int item = 1;
    for (;;) {
        // Refilled each round, since the last choice may have changed a label.
        fill_items(list);
        int chosen = menu2(&w, kItems, kItemWidth, 1, item);
        if (chosen == 0 || chosen == kExit) break;
        // Kept so that the menu reopens on the line just used.
        item = chosen;
        do_item(chosen, tx);
    }
    // w.mf points at the list, so it's freed only after the last menu2 call.
    free_mem(list);
}
