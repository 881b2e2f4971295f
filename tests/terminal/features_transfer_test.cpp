// File transfer through the transfer window against a pseudo-terminal peer
// and lrzsz: ASCII, binary and XMODEM both ways, the counts, the pacing, the
// 7/8 data-bit switch, the error display, and the receive window to a file.
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>

#include "features/features.h"
#include "lineio_fixture.h"
#include "need_tool.h"
#include "peer.h"
#include "quiet_fifo.h"

namespace lineio_test {
namespace {

// Fixed paths; XmodemWindow skips its tests when either program is not there.
constexpr const char* kSx = "/usr/bin/sx";
constexpr const char* kRx = "/usr/bin/rx";

// What the transfer window showed at its closing display, and the data
// bits of the line at that moment.
struct Final {
    // Set at the first closing display. Tests assert it before they look at screen, which is
    // meaningless until then.
    bool taken = false;
    Snap screen;
    int csize = -1;
    // Overwritten on each idle pass before the closing display, so it ends with the value of the
    // last such pass; -1 means the transfer never waited.
    int before = -1;  // the data bits while the transfer waited
};
// Global because the idle hook is a plain function and can't carry state. A test that runs several
// transfers must reset it before each, or taken stays true and the first screen is kept.
Final g_final;
int g_peer = -1;

// The data bits the line is programmed with (a pseudo-terminal itself
// always carries 8, whatever it is asked for).
int kit_csize() {
    // Worked out from cfg.data_bits, not read back from the line; a setting other than 7 or 8
    // gives -1.
    return cfg.data_bits == 7 ? CS7 : cfg.data_bits == 8 ? CS8 : -1;
}

// The three texts are those of a normal end, an error code and a failed open. The two spellings of
// the ESC prompt differ in case and blanks, so both are needed.
bool closing_shown() {
    for (int r = 6; r <= 14; ++r) {
        std::string row = scr_text(r, 40, 40);
        if (row.find("Press  Esc to normalize.") != std::string::npos ||
            row.find("Error Code #") != std::string::npos ||
            row.find("Press ESC to normalize") != std::string::npos)
            return true;
    }
    return false;
}

// The test hook of the waits: at the closing display, takes the screen and
// the line's data bits and presses ESC; before it, does nothing.
void at_closing() {
    // No key is pressed yet, since an ESC here would break off the transfer that is being tested.
    if (!closing_shown()) {
        g_final.before = kit_csize();
        return;
    }
    if (!g_final.taken) {
        g_final.screen = Snap::now();
        g_final.csize = kit_csize();
        g_final.taken = true;
    }
    // Pushed on each pass at the closing display, even when the screen is already taken, so the
    // wait is sure to end.
    kbd_push(0x011B);
}

// Transfer-window row r from its column 1, trailing blanks removed.
std::string xrow(const Snap& s, int r) {
    // The window's row 0 is screen row 6 and its text starts at column 42, so r = 3 reads screen
    // row 9. Only 35 columns are read, which cuts long file names; leading blanks stay and are
    // part of the expected texts.
    std::string t = s.row(6 + r, 42, 35);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

class Transfer : public LineTest {
   protected:
    void SetUp() override {
        LineTest::SetUp();
        cfg.pace_cnt = 0;
        cfg.pace_secs = 0;
        cfg.eof_char = 26;
        cfg.mac_err = 0;
        open_line();
        g_peer = peer;
        g_final = Final{};
        md_idle = at_closing;
    }
    void TearDown() override {
        md_idle = nullptr;
        g_peer = -1;
        xf_stall_secs = 30;
        LineTest::TearDown();
    }
    std::string at(const char* name) const { return dir + "/" + name; }
    // The mode menu's item, the file name and (receiving) the size, typed
    // ahead of the prompts.
    void keys(char item, const std::string& name, const char* size = nullptr) {
        kbd_push(static_cast<uint8_t>(item));
        std::snprintf(fname_buf, sizeof fname_buf, "%s", name.c_str());
        kbd_push(0x1C0D);
        if (!size) return;
        for (const char* p = size; *p; ++p) kbd_push(static_cast<uint8_t>(*p));
        kbd_push(0x1C0D);
    }
    // A receive of item into name with no expected size, ended by ESC: the
    // ring is drained before the loop first waits, and the ESC comes then.
    void rx_until_esc(char item, const std::string& name) {
        keys(item, name, "");
        md_idle = [] {
            if (closing_shown())
                at_closing();
            else
                kbd_push(0x011B);
        };
        rx_file();
        md_idle = at_closing;
    }
};

// ---------------------------------------------------------------- receive

TEST_F(Transfer, AsciiReceiveStopsAtTheExpectedSize) {
    // 150 bytes and "more" make 154. With 100 expected, 54 must still be in the ring afterwards.
    std::string data = test_bytes(150, 3);
    peer_send(data + "more");
    keys('1', at("in.txt"), "100");
    rx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(xrow(g_final.screen, 0), "ASCII Receive File");
    EXPECT_EQ(xrow(g_final.screen, 1), ("File Name: " + at("in.txt")).substr(0, 35))
        << "cut at the window's edge";
    EXPECT_EQ(xrow(g_final.screen, 2), "Characters Expected: 100");
    EXPECT_EQ(xrow(g_final.screen, 3), "Characters Received: 100");
    EXPECT_EQ(xrow(g_final.screen, 6), "File transfer completed.");
    EXPECT_EQ(slurp(at("in.txt")), data.substr(0, 100)) << "every byte as it came, 80h up too";
    EXPECT_EQ(com_status(0, 1), 54) << "the rest waits for the main loop";
}

// The count is shown every 257 bytes (ASCII) or every pace_cnt bytes
// (binary); ESC does not bring it up to date.
struct CountCase {
    char item;
    int16_t pace;
    size_t sent;
    const char* title;
    const char* shown;
};

TEST_F(Transfer, ReceiveUntilEscShowsTheCountAtItsInterval) {
    const CountCase cases[] = {
        {'1', 0, 300, "ASCII Receive File", "Characters Received: 257"},
        {'2', 0, 200, "ASCII w/^Z  Receive File", "Characters Received:"},
        {'3', 10, 25, "Pure BINARY Receive Operation", "Characters Received: 20"},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.item);
        cfg.pace_cnt = c.pace;
        g_final = Final{};
        std::string data = test_bytes(c.sent, c.item);
        peer_send(data);
        rx_until_esc(c.item, at("until-esc.bin"));
        ASSERT_TRUE(g_final.taken);
        EXPECT_EQ(xrow(g_final.screen, 0), c.title);
        EXPECT_EQ(xrow(g_final.screen, 3), c.shown);
        EXPECT_EQ(slurp(at("until-esc.bin")), data);
    }
}

TEST_F(Transfer, BinaryReceiveForcesEightDataBitsAndRestoresSeven) {
    cfg.data_bits = 7;
    // The new setting reaches the line only through the port reset, so the test makes sure it
    // starts from 7 bits.
    ASSERT_EQ(port_ctl(kPortReset), 0);
    ASSERT_EQ(kit_csize(), CS7);
    std::string data = test_bytes(64, 9);
    peer_send(data);
    keys('3', at("bin.in"), "64");
    rx_file();
    ASSERT_TRUE(g_final.taken);
    // The closing display is still up at this moment: after a normal end the 7 bits come back only
    // once it has been left.
    EXPECT_EQ(g_final.csize, CS8) << "8 data bits during the transfer";
    EXPECT_EQ(cfg.data_bits, 7);
    EXPECT_EQ(kit_csize(), CS7) << "the line is back on 7";
    EXPECT_EQ(slurp(at("bin.in")), data);
}

TEST_F(Transfer, WriteErrorEndsWithTheErrorDisplayNotCompleted) {
    peer_send("abc");
    // /dev/full opens normally but refuses data with "no space left", so the failure comes from
    // writing and not from the open.
    keys('1', "/dev/full", "3");
    rx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(xrow(g_final.screen, 5), "Error Code # -1");
    EXPECT_FALSE(g_final.screen.shows("File transfer completed."));
}

// This failure has a display of its own, without an error code, which is why closing_shown() looks
// for a separate text.
TEST_F(Transfer, FileThatDoesNotOpenIsReported) {
    keys('1', at("no/such/dir/x"));
    rx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(xrow(g_final.screen, 1), " Error Detected in File Open");
    EXPECT_EQ(xrow(g_final.screen, 3), " Press ESC to normalize");
}

// A FIFO with a quiet writer as the file to transmit: its read would hold
// the program until the writer writes; it is reported as a file that will
// not open, at once (the process alarm ends the test if the read hangs).
TEST_F(Transfer, AFifoToTransmitIsReportedAsNotOpened) {
    ::alarm(20u);
    QuietFifo fifo(at("quiet"));
    for (char item : {'1', '3'}) {
        SCOPED_TRACE(item);
        g_final = Final{};
        keys(item, at("quiet"));
        tx_file();
        ASSERT_TRUE(g_final.taken);
        EXPECT_EQ(xrow(g_final.screen, 1), " Error Detected in File Open");
    }
    EXPECT_EQ(peer_read(), "");
    ::alarm(0u);
}

// Nothing is received, and nothing came is no file: neither made nor emptied.
TEST_F(Transfer, ReservedItemReceivesNothingAndLeavesTheNameAlone) {
    for (const char* old : {"", "kept"}) {
        SCOPED_TRACE(old);
        g_final = Final{};
        std::string name = at("reserved.bin");
        if (*old) spit(name, old);
        peer_send("zz");
        keys('r', name, "5");
        rx_file();
        ASSERT_TRUE(g_final.taken);
        EXPECT_TRUE(g_final.screen.shows("File transfer completed."));
        EXPECT_EQ(slurp(name), *old ? old : "<missing>");
        EXPECT_EQ(slurp(name + ".part"), "<missing>");
        EXPECT_EQ(com_status(0, 1), 2);
        com_flush(0, 1);
    }
}

// An ASCII or binary receive into an existing file's name: ESC before a
// byte came leaves the file as it was; one that brought bytes replaces it.
TEST_F(Transfer, ReceiveReplacesAnExistingFileOnlyWithWhatCame) {
    for (const char item : {'1', '3'}) {
        for (const char* sent : {"", "new bytes"}) {
            SCOPED_TRACE(std::string(1, item) + " '" + sent + "'");
            g_final = Final{};
            std::string name = at("old.txt");
            spit(name, "old contents");
            peer_send(sent);
            rx_until_esc(item, name);
            ASSERT_TRUE(g_final.taken);
            EXPECT_TRUE(g_final.screen.shows("File transfer completed."));
            EXPECT_EQ(slurp(name), *sent ? sent : "old contents");
            EXPECT_EQ(slurp(name + ".part"), "<missing>");
        }
    }
}

TEST_F(Transfer, EscInTheMenuDoesNothing) {
    kbd_push(0x011B);
    fname_buf[0] = '\0';
    rx_file();
    EXPECT_FALSE(g_final.taken);
    EXPECT_EQ(fname_buf[0], '\0') << "no prompt was shown";
}

// ---------------------------------------------------------------- transmit

TEST_F(Transfer, AsciiTransmitSkipsHighBytesAndCtrlZAndEndsWithEofChar) {
    // Eleven bytes: five of "one" with its line end, two high ones, "two" and a 1Ah. The eight
    // plain characters and one closing Ctrl-Z go out, which makes the 9 shown. Items 1 and 2 must
    // send the same bytes and differ only in the title.
    std::string file = "one\r\n\x80\xfftwo\x1a";
    spit(at("out.txt"), file);
    for (char item : {'1', '2'}) {
        SCOPED_TRACE(item);
        g_final = Final{};
        keys(item, at("out.txt"));
        tx_file();
        ASSERT_TRUE(g_final.taken);
        EXPECT_EQ(peer_read(), std::string("one\r\ntwo\x1a"));
        EXPECT_EQ(xrow(g_final.screen, 0),
                  item == '1' ? "ASCII file transmit" : "ASCII with ^Z file transmit");
        EXPECT_EQ(xrow(g_final.screen, 2), "File Size: 11");
        EXPECT_EQ(xrow(g_final.screen, 3), "Characters Sent:9") << "^Z counted, 80h up not";
        EXPECT_EQ(xrow(g_final.screen, 6), "File transfer completed.");
    }
}

// The last name is offered: a typed name replaces it, Tab completes one.
TEST_F(Transfer, TheLastNameIsReplacedAndTabCompletesOne) {
    spit(at("send-me.txt"), "tabbed");
    std::snprintf(fname_buf, sizeof fname_buf, "%s", at("old.txt").c_str());
    kbd_push('3');
    for (char c : at("SEND")) kbd_push(static_cast<uint8_t>(c));
    kbd_push(0x0F09);  // Tab
    kbd_push(0x1C0D);
    tx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(std::string(fname_buf), at("send-me.txt"));
    EXPECT_EQ(peer_read(), "tabbed");
}

TEST_F(Transfer, BinaryTransmitSendsEveryByteAndRestoresSevenBits) {
    cfg.data_bits = 7;
    ASSERT_EQ(port_ctl(kPortReset), 0);
    ASSERT_EQ(kit_csize(), CS7);
    std::string data = test_bytes(3000, 5);
    spit(at("out.bin"), data);
    keys('3', at("out.bin"));
    tx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(g_final.csize, CS8);
    // The peer starts reading after tx_file() has returned, so the data must fit into the buffers
    // on the way.
    EXPECT_EQ(read_fd(peer, data.size(), 5000), data);
    EXPECT_EQ(xrow(g_final.screen, 0), "Pure BINARY Transmit Operation");
    EXPECT_EQ(xrow(g_final.screen, 3), "Characters Sent:3000") << "pace 0: shown at the end only";
    EXPECT_EQ(kit_csize(), CS7);
    EXPECT_EQ(cfg.data_bits, 7);
}

TEST_F(Transfer, PacingPausesAfterEveryPaceCountBytes) {
    // Nine bytes at a pace of 4 pause after the 4th and the 8th, and the ninth goes out without
    // another pause. The bound uses 17 ticks for each pause because the first tick may already be
    // partly over.
    cfg.pace_cnt = 4;
    cfg.pace_secs = 1;
    spit(at("paced.bin"), "abcdefghi");
    keys('3', at("paced.bin"));
    uint32_t t0 = pc_ticks();
    tx_file();
    uint32_t ticks = pc_ticks() - t0;
    EXPECT_GE(ticks, 2u * 17) << "two pauses of 18 ticks";
    EXPECT_EQ(peer_read(), "abcdefghi");
    EXPECT_EQ(xrow(g_final.screen, 3), "Characters Sent:9");
    EXPECT_EQ(xrow(g_final.screen, 4), "Wait time every:4");
}

// The peer reads nothing: the transmit buffer fills and the transmit waits
// for room; a line that takes nothing for xf_stall_secs ends it with the
// error display, 7 data bits restored.
TEST_F(Transfer, FullTransmitBufferWaitsThenEndsWithTheErrorDisplay) {
    cfg.data_bits = 7;
    ASSERT_EQ(port_ctl(kPortReset), 0);
    ASSERT_EQ(kit_csize(), CS7);
    // One second instead of 30, so the test does not wait long for the stall.
    xf_stall_secs = 1;
    // 1 MiB is far more than the buffers between the two ends take, so the transmit is sure to
    // come to a stop.
    spit(at("big.bin"), test_bytes(1 << 20, 1));
    keys('3', at("big.bin"));
    tx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(xrow(g_final.screen, 2), "Error Code # -9");
    EXPECT_EQ(g_final.before, CS8) << "8 data bits while it waited for room";
    // The opposite order to a normal end, where the closing display still finds 8 bits.
    EXPECT_EQ(g_final.csize, CS7) << "the error display comes after the restore";
    EXPECT_EQ(cfg.data_bits, 7);
    EXPECT_EQ(kit_csize(), CS7) << "restored on the error path";
}

// A reader that takes the bytes slowly: the transmit waits for room instead
// of failing, and every byte arrives.
TEST_F(Transfer, SlowReaderGetsEveryByte) {
    // Letters only, because an ASCII transmit leaves out high bytes and would make the comparison
    // fail.
    std::string data;
    for (int i = 0; i < 40000; ++i) data += static_cast<char>('a' + i % 26);
    spit(at("slow.txt"), data);
    keys('1', at("slow.txt"));
    std::string got;
    std::thread reader([&] {
        int64_t end = mono_now_ms() + 60000;
        // One byte more than the file, for the closing Ctrl-Z. The 60-second limit ends the thread
        // if bytes go missing, so that join() can't hang.
        while (got.size() < data.size() + 1 && mono_now_ms() < end) {
            // The pause and the 2048-byte limit keep the reader behind the sender: 40001 bytes
            // take at least 20 rounds.
            usleep(20000);
            got += read_fd(peer, 2048, 50);
        }
    });
    tx_file();
    // got belongs to the reader thread until this point and may be compared only after the join.
    reader.join();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(got, data + "\x1a");
    EXPECT_EQ(xrow(g_final.screen, 6), "File transfer completed.");
}

TEST_F(Transfer, ReadErrorEndsWithTheErrorDisplay) {
    // Reading a process's own memory at offset 0 fails with EIO.
    keys('3', "/proc/self/mem");
    tx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(xrow(g_final.screen, 2), "Error Code # -1");
    EXPECT_FALSE(g_final.screen.shows("File transfer completed."));
}

TEST_F(Transfer, ReservedTransmitItemSendsNothing) {
    spit(at("r.txt"), "nothing of this");
    keys('r', at("r.txt"));
    tx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_TRUE(g_final.screen.shows("File transfer completed."));
    // Not even the closing Ctrl-Z is sent for this item.
    EXPECT_EQ(peer_read(100), "");
}

// ---------------------------------------------------------------- XMODEM

class XmodemWindow : public Transfer {
   protected:
    XmTiming saved = xm_timing;
    void SetUp() override {
        NEED_TOOL(kSx, "lrzsz");
        NEED_TOOL(kRx, "lrzsz");
        Transfer::SetUp();
        close(peer);
        peer = -1;
        g_peer = -1;
        xm_timing.eot_ms = 2000;
    }
    void TearDown() override {
        xm_timing = saved;
        Transfer::TearDown();
    }
    pid_t run(const std::vector<std::string>& argv, const std::string& tty) {
        return spawn_on(argv, tty, dir, at("peer.log"));
    }
};

// XMODEM carries whole 128-byte blocks, so the length of the file is lost: 1000 bytes arrive as
// 1024 with 24 pad bytes, and 1 byte as 128.
void expect_padded(const std::string& got, const std::string& want, char pad) {
    // Must stop the helper here, since substr below throws when got is shorter than want.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(got.size() % 128, 0u);
    EXPECT_EQ(got.compare(0, want.size(), want), 0) << "contents differ";
    EXPECT_EQ(got.substr(want.size()), std::string(got.size() - want.size(), pad));
}

TEST_F(XmodemWindow, ReceivesFromSxAndSendsToRx) {
    // One byte, exactly one block, a last block that is partly filled, and a longer run of 157
    // blocks.
    for (size_t size : {1, 128, 1000, 20000}) {
        SCOPED_TRACE(size);
        std::string data = test_bytes(size, static_cast<uint32_t>(size));
        spit(at("from-sx.src"), data);
        g_final = Final{};
        pid_t pid = run({kSx, "-X", "-q", "from-sx.src"}, link);
        // No size is typed for XMODEM, as the protocol itself tells the receiver where the file
        // ends.
        keys('4', at("from-sx.bin"));
        rx_file();
        EXPECT_EQ(wait_child(pid, 10000), 0) << slurp(at("peer.log"));
        ASSERT_TRUE(g_final.taken);
        EXPECT_TRUE(g_final.screen.shows("File transfer completed."));
        EXPECT_EQ(xrow(g_final.screen, 2), "XMODEM Download Complete");
        // The padding comes from the sender: sx fills its last block with 1Ah, while the program's
        // own upload below fills with zero bytes.
        expect_padded(slurp(at("from-sx.bin")), data, '\x1a');

        g_final = Final{};
        // The previous round's file is removed, so the check below can't be met by old contents.
        unlink(at("to-rx.bin").c_str());
        pid = run({kRx, "-X", "-q", "-t", "10", "to-rx.bin"}, link);
        keys('4', at("from-sx.src"));
        tx_file();
        EXPECT_EQ(wait_child(pid, 10000), 0) << slurp(at("peer.log"));
        ASSERT_TRUE(g_final.taken);
        EXPECT_EQ(xrow(g_final.screen, 0), "X-Modem Operation");
        EXPECT_TRUE(g_final.screen.shows("File transfer completed."));
        expect_padded(slurp(at("to-rx.bin")), data, '\0');
    }
}

// Every 300th byte from the peer flipped: blocks are sent again and the file
// still arrives whole.
TEST_F(XmodemWindow, FaultyLineStillCarriesTheFile) {
    // Each damaged block costs a wait, so the waits are shortened to keep the test quick.
    xm_timing.byte_ms = 300;
    xm_timing.ack_ms = 1500;
    PtyPair far;
    // The relay sits between the program's line and a second pseudo-terminal on which sx runs, so
    // each byte passes through the function that damages it.
    int near_fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(near_fd, 0);
    raw_fd(near_fd);
    std::string data = test_bytes(6000, 77);
    spit(at("faulty.src"), data);
    {
        Relay relay(near_fd, far.master, [](int d, uint64_t pos, uint8_t b) -> int {
            // Only direction 1, from sx, is hit, at bytes 299, 599 and so on. XOR with a value
            // other than zero is sure to change the byte. With 128 data bytes and their framing,
            // about every second or third block is spoiled, so the blocks in between still get
            // through.
            return d == 1 && pos % 300 == 299 ? b ^ 0x5A : b;
        });
        far.release_slave();
        pid_t pid = run({kSx, "-X", "-q", "faulty.src"}, far.slave);
        keys('4', at("faulty.bin"));
        rx_file();
        EXPECT_EQ(wait_child(pid, 20000), 0) << slurp(at("peer.log"));
        // Without this the test would also pass on a line that was never disturbed.
        EXPECT_GT(relay.damaged(), 0u);
    }
    // Closed only after the block above has ended and the relay, which uses this descriptor, is
    // gone.
    close(near_fd);
    ASSERT_TRUE(g_final.taken);
    EXPECT_TRUE(g_final.screen.shows("File transfer completed."));
    expect_padded(slurp(at("faulty.bin")), data, '\x1a');
}

TEST_F(XmodemWindow, NoPeerEndsWithTheErrorDisplayAndTheKitsCode) {
    // Two start tries and one CRC try of 100 ms each, so the receive gives up quickly when nobody
    // answers.
    xm_timing.start_ms = 100;
    xm_timing.start_tries = 2;
    xm_timing.crc_ms = 100;
    xm_timing.crc_tries = 1;
    keys('4', at("nobody.bin"));
    rx_file();
    ASSERT_TRUE(g_final.taken);
    EXPECT_EQ(xrow(g_final.screen, 5), "Error Code # " + std::to_string(kXmTimeout));
}

// ---------------------------------------------------------------- status lines

struct ShowCase {
    const char* text;
    const char* row2;
    const char* row3;
};
// Points at the case in the running loop, because the hook takes no arguments. It is set before
// each rx_file() call.
const ShowCase* g_show = nullptr;

// A longer line first: what stays of it would show behind the shorter one.
void show_at_closing() {
    // Waits for the closing display, so nothing else writes to the window between the two
    // xm_show() calls and the picture.
    if (!closing_shown()) return;
    xm_show("XMODEM - Received Block     5 OK.");
    xm_show(g_show->text);
    g_final.screen = Snap::now();
    g_final.taken = true;
    kbd_push(0x011B);
}

TEST_F(Transfer, XmShowSplitsAtTheFirstDash) {
    // The dash itself is dropped and the blank after it stays, so row 3 starts with a blank; later
    // dashes are plain text. Without a dash both rows show the whole text.
    const ShowCase cases[] = {
        {"XMODEM ERROR - Timeout.", "XMODEM ERROR", " Timeout."},
        {"XMODEM OK", "XMODEM OK", "XMODEM OK"},
        {"XMODEM Upload - a-b - 3 Blocks.", "XMODEM Upload", " a-b - 3 Blocks."},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(c.text);
        g_show = &c;
        g_final = Final{};
        // The reserved item moves no data, so the transfer itself puts nothing into the two status
        // rows.
        keys('r', at("s.bin"), "");
        md_idle = show_at_closing;
        rx_file();
        ASSERT_TRUE(g_final.taken);
        EXPECT_EQ(xrow(g_final.screen, 2), c.row2);
        EXPECT_EQ(xrow(g_final.screen, 3), c.row3);
    }
}

// ---------------------------------------------------------------- rx_disc

TEST_F(Transfer, RxDiscWritesTheReceiveWindowAs23LinesOf80) {
    defs_wn(&rx_wn, 0, 0, 23, 80, WN_SINGLE);
    set_wn(&rx_wn);
    v_plst(0, 0, "first row", &rx_wn);
    // The size check below also shows that this text is replaced and not added to.
    spit(at("screen.txt"), "old contents that must go");
    std::snprintf(fname_buf, sizeof fname_buf, "%s", at("screen.txt").c_str());
    kbd_push(0x1C0D);
    rx_disc();
    std::string got = slurp(at("screen.txt"));
    // Each of the 23 lines is 80 columns and a CR LF, 82 bytes, so line r starts at r * 82.
    ASSERT_EQ(got.size(), 23u * 82);
    for (int r = 0; r < 23; ++r) EXPECT_EQ(got.substr(r * 82 + 80, 2), "\r\n") << r;
    // The second line: border, 9 letters, 69 blanks, border, 80 in all. The literal is split after
    // \xb3 because the f of "first" is a hex digit and would be read as part of the escape.
    EXPECT_EQ(got.substr(82, 80),
              "\xb3"
              "first row" +
                  std::string(69, ' ') + "\xb3");
    EXPECT_EQ(static_cast<uint8_t>(got[0]), 0xDA) << "the border is in the file";
    unset_wn(&rx_wn);
}

TEST_F(Transfer, RxDiscThatCannotWriteShowsTheFileErrorWindow) {
    defs_wn(&rx_wn, 0, 0, 23, 80, WN_SINGLE);
    set_wn(&rx_wn);
    // The directory does not exist, so the file can't be created.
    std::snprintf(fname_buf, sizeof fname_buf, "%s", at("no/dir/screen.txt").c_str());
    kbd_push(0x1C0D);
    // The picture has to be taken while rx_disc() is still waiting in the error window, as the
    // window is closed before it returns.
    Snap w = during([] { rx_disc(); });
    ASSERT_TRUE(w.taken);
    EXPECT_TRUE(w.shows("There has been a DOS error in"));
    unset_wn(&rx_wn);
}

}  // namespace
}  // namespace lineio_test
