// find_mac: every lookup code copies its own slot into the play buffer.
#include "lineio_fixture.h"

namespace lineio_test {
namespace {

using LineMacro = LineTest;

struct Lookup {
    int code;
    const char* text;  // nullptr: nothing is copied
};

// Each slot gets a text that names it, so a code that reaches the wrong
// slot shows which one it reached.
void name_slots() {
    strcpy(cfg.start_mac, "start");
    strcpy(cfg.exit_mac, "exit");
    for (int i = 0; i < 9; ++i) snprintf(cfg.lev3_mac[i], sizeof cfg.lev3_mac[i], "lev3 %d", i);
    strcpy(cfg.alert2_reply, "reply");
    strcpy(cfg.spare_mac1, "spare1");
    strcpy(cfg.spare_mac2, "spare2");
    strcpy(line_macro, "line");
    for (int i = 0; i < 10; ++i) {
        snprintf(cfg.shift_mac[i], sizeof cfg.shift_mac[i], "shift %d", i);
        snprintf(cfg.ctrl_mac[i], sizeof cfg.ctrl_mac[i], "ctrl %d", i);
        snprintf(cfg.alt_mac[i], sizeof cfg.alt_mac[i], "alt %d", i);
    }
}

constexpr Lookup kLookups[] = {
    {1, "start"},     {2, "exit"},     {3, "lev3 0"},    {11, "lev3 8"},   {96, "reply"},
    {97, "spare1"},   {98, "spare2"},  {99, "line"},     {-84, "shift 0"}, {-88, "shift 4"},
    {-93, "shift 9"}, {-94, "ctrl 0"}, {-103, "ctrl 9"}, {-104, "alt 0"},  {-113, "alt 9"},
    {0, nullptr},     {12, nullptr},   {95, nullptr},    {100, nullptr},   {-83, nullptr},
    {-114, nullptr},  {-59, nullptr},
};

TEST_F(LineMacro, EachCodeFindsItsSlot) {
    name_slots();
    for (const Lookup& l : kLookups) {
        SCOPED_TRACE(l.code);
        strcpy(mac_buf, "stale");
        find_mac(l.code);
        EXPECT_STREQ(mac_buf, l.text ? l.text : "");
    }
    line_macro[0] = '\0';
}

TEST_F(LineMacro, LookupZeroesTheWholeBufferFirst) {
    memset(mac_buf, 'x', kMacBufCap);
    strcpy(cfg.start_mac, "ab");
    find_mac(kMacStart);
    EXPECT_STREQ(mac_buf, "ab");
    for (int i = 2; i <= kMacBufCap; ++i) EXPECT_EQ(mac_buf[i], '\0') << i;
}

}  // namespace
}  // namespace lineio_test
