// XMODEM against scripted peers: each step of the protocol the kit must
// survive, the status line it shows for it, and the result.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "peer.h"
#include "platform/comm/xmodem.h"
#include "pty_port.h"

namespace {

// Drives xm_recv and xm_send over a pty in real time: play runs the far end's part in a thread on
// peer, while the test's own thread makes the blocking call into the kit. Scripts record what they
// hear in locals of the test, and join comes before these are read and before the next play.
// collect gathers the status lines in g_status, which is cleared between the rows of a table.
// Tests that need short waits or few tries set them in the global xm_timing. The last two tests
// wire a port by hand, for a lost device and for switching who reads the line.
std::vector<std::string> g_status;
void collect(const char* s) {
    g_status.push_back(s);
}

// Gives 133 bytes with a CRC and 132 with a checksum, the lengths the scripts below read. data
// must hold 128 bytes, as xm_build is told no length.
std::string frame(uint8_t blk, const std::string& data, bool crc) {
    uint8_t out[kFrameMax];
    int n = xm_build(out, blk, reinterpret_cast<const uint8_t*>(data.data()), crc);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

const std::string kAckS(1, static_cast<char>(kAck));
const std::string kNakS(1, static_cast<char>(kNak));
const std::string kEotS(1, static_cast<char>(kEot));
const std::string kCanCan(2, static_cast<char>(kCan));
// Sixteen bytes, CANs first. It is spelled out here and not taken from the kit, so a change to the
// kit's own cancel makes these tests fail.
const std::string kCancel = std::string(8, static_cast<char>(kCan)) + std::string(8, '\b');

class Script : public PtyPort {
   protected:
    std::string file = dir.at("data.bin");
    std::thread th;

    // g_status outlives a test, so it is emptied first. With byte_ms at 200 a block broken off in
    // the middle is noticed quickly.
    void SetUp() override {
        g_status.clear();
        xm_timing.byte_ms = 200;
        open_port(512, 512, 9600);
    }
    void TearDown() override {
        // An ASSERT can leave a test before its join. The script still uses peer, so it has to
        // finish before the base class tears things down, and destroying a std::thread that is
        // still joinable would end the whole program.
        if (th.joinable()) th.join();
        PtyPort::TearDown();
    }
    // Runs the peer's side in a thread while the kit works in this one.
    void play(std::function<void(int)> script) {
        // Assigning over a thread that is still joinable calls std::terminate, so a test joins
        // before it plays the next script. Locals that a script captures by reference must live
        // until that join.
        th = std::thread([this, script] { script(peer); });
    }
    // Reads at the far end after the kit's call has returned, for tests without a script: what the
    // kit sent has been waiting in the pty.
    std::string got(size_t n, int ms = 2000) { return read_fd(peer, n, ms); }
    // Status lines show the first 40 characters of a name, and a path in a temporary directory can
    // be longer.
    std::string name40() const { return file.substr(0, 40); }
};

TEST_F(Script, ReceiverRecoversFromEachKindOfDamage) {
    const std::string a(128, 'A'), b(128, 'B'), c(128, 'C'), d(128, 'D');
    std::vector<std::string> answers;
    play([&](int fd) {
        // One write, one answer byte. A read that times out adds an empty string, so a missing
        // answer shows at its own place in the list.
        auto step = [&](const std::string& out) {
            write_fd(fd, out);
            answers.push_back(read_fd(fd, 1, 2000));
        };
        answers.push_back(read_fd(fd, 1, 2000));  // the start request
        step(frame(1, a, true));
        step(frame(1, a, true));  // our ACK was lost: the same block again
        step(kEotS);              // noise that looks like the end
        std::string bad = frame(2, b, true);
        bad[2] = 0x00;  // block number and complement disagree
        step(bad);
        step(frame(2, b, true));
        bad = frame(3, c, true);
        bad[50] ^= 0x01;
        step(bad);
        step(frame(3, c, true));
        // 70 of the 133 bytes: three of header and 67 of data. The silence after them outlasts
        // byte_ms, which makes this a short block and not a damaged one.
        step(frame(4, d, true).substr(0, 70));  // the line went quiet mid-block
        step(frame(4, d, true));
        // The lone EOT before block 2 no longer counts, as blocks have come since. This one is
        // therefore NAKed again, and the next one ends the transfer.
        step(kEotS);
        step(kEotS);
    });
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmOk);
    th.join();
    const std::vector<std::string> want_answers = {"C",   kAckS, kAckS, kNakS, kNakS, kAckS,
                                                   kNakS, kAckS, kNakS, kAckS, kNakS, kAckS};
    EXPECT_EQ(answers, want_answers);
    EXPECT_EQ(slurp(file), a + b + c + d);
    // The repeat of block 1 and the EOTs are answered on the line but leave no status text, so
    // block 1 is listed once although it came twice.
    const std::vector<std::string> want = {
        "XMODEM Download - Opened File " + name40() + ".",
        "XMODEM - Received Block     1 OK.",
        "XMODEM ERROR - Incorrect Block.",
        "XMODEM - Received Block     2 OK.",
        "XMODEM ERROR - Checksum.",
        "XMODEM - Received Block     3 OK.",
        "XMODEM ERROR - Short Block 4",
        "XMODEM - Received Block     4 OK.",
        "XMODEM Download Complete - Received 4 Blocks to " + name40() + ".",
    };
    EXPECT_EQ(g_status, want);
}

// An EOT is answered once the line has stayed quiet for the rest of a
// damaged block to have shown (four characters' time, at least 100 ms), not
// after the whole wait between bytes of a block.
TEST_F(Script, ReceiverAnswersEachLoneEotAfterAShortQuiet) {
    struct Case {
        long bps;
        int64_t at_least_ms;
    };
    // Four characters of ten bits (start, eight data, stop) are 40 bits: at 110 bps that takes
    // 363.6 ms, rounded up to 364. At 9600 bps it would be about 4 ms, so the floor of 100 ms
    // counts.
    for (const Case& c : {Case{9600, 100}, Case{110, 364}}) {
        SCOPED_TRACE(c.bps);
        g_status.clear();
        // Set long so that the two waits can be told apart: an answer that had waited for byte_ms
        // would take 4000 ms, and the limit below is half of that.
        xm_timing.byte_ms = 4000;
        ASSERT_EQ(com_setup(0, c.bps, 0, 1, 8), kComOk);
        std::vector<std::string> answers;
        std::vector<int64_t> took;
        play([&](int fd) {
            answers.push_back(read_fd(fd, 1, 2000));
            write_fd(fd, frame(1, std::string(128, 'E'), true));
            answers.push_back(read_fd(fd, 1, 2000));
            for (int i = 0; i < 2; ++i) {
                int64_t t0 = mono_now_ms();
                write_fd(fd, kEotS);
                answers.push_back(read_fd(fd, 1, 3000));
                took.push_back(mono_now_ms() - t0);
            }
        });
        EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmOk);
        th.join();
        EXPECT_EQ(answers, (std::vector<std::string>{"C", kAckS, kNakS, kAckS}));
        ASSERT_EQ(took.size(), 2u);
        for (int64_t ms : took) {
            EXPECT_GE(ms, c.at_least_ms - 2);  // both clocks count whole milliseconds
            EXPECT_LT(ms, xm_timing.byte_ms / 2) << "waited out the wait between bytes";
        }
        EXPECT_EQ(slurp(file), std::string(128, 'E'));
    }
}

// A remote that never falls quiet nor sends the next block.
struct Talker {
    const char* name;
    bool first_block;   // block 1 goes through first
    std::string again;  // then this, over and over
};

TEST_F(Script, ReceiverCancelsARemoteThatKeepsTalking) {
    // These limits make the failed tries run out well within the 15 seconds for which the remote
    // talks.
    xm_timing.byte_ms = 50;
    xm_timing.crc_ms = 300;
    xm_timing.start_ms = 300;
    xm_timing.start_tries = 3;
    xm_timing.block_ms = 300;
    const std::string one = frame(1, std::string(128, 'a'), true);
    // Block 0 is the number before 1, so to a receiver waiting for block 1 it looks like a repeat
    // of the previous block although none has come. Answering such repeats for ever would never
    // end the transfer.
    const Talker cases[] = {
        {"noise before the first block", false, std::string(16, 'n')},
        {"noise between blocks", true, std::string(16, 'n')},
        {"the previous block again", true, one},
        {"block 0 again", false, frame(0, std::string(128, 'z'), true)},
    };
    for (const Talker& c : cases) {
        SCOPED_TRACE(c.name);
        g_status.clear();
        bool cancelled_while_talking = false;
        play([&](int fd) {
            std::string heard = read_fd(fd, 1, 2000);
            if (c.first_block) {
                write_fd(fd, one);
                heard += read_fd(fd, 1, 2000);
            }
            // Far longer than ten failed tries take.
            int64_t end = mono_now_ms() + 15000;
            // heard keeps what came before, because the sixteen bytes of the cancel may be spread
            // over several reads.
            while (mono_now_ms() < end && heard.find(kCancel) == std::string::npos) {
                // The remote talks again after at most about 20 ms of listening, less than the 50
                // of byte_ms. The receiver cannot wait for a quiet line here and has to give up by
                // its count of tries.
                write_fd(fd, c.again);
                heard += read_fd(fd, 64, 20);
            }
            cancelled_while_talking = heard.find(kCancel) != std::string::npos;
        });
        EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmProtocol);
        th.join();
        EXPECT_TRUE(cancelled_while_talking);
        ASSERT_FALSE(g_status.empty());
        EXPECT_EQ(g_status.back(), "XMODEM ERROR - Protocol.");
        EXPECT_EQ(slurp(file), "<missing>") << "only a good end makes the file";
        EXPECT_EQ(slurp(file + ".part"), c.first_block ? std::string(128, 'a') : "<missing>");
        // A .part left behind would send the next row's remains to .part2, and the check would
        // read the old file. The flush and the read then clear what is still under way in either
        // direction.
        unlink((file + ".part").c_str());
        com_flush(0, 3);
        read_fd(peer, 65536, 100);
    }
}

TEST_F(Script, ReceiverInChecksumModeTakes1kBlocks) {
    // With no tries for 'C' the receiver opens with a NAK, which asks for checksum blocks from the
    // start.
    xm_timing.crc_tries = 0;
    std::string big = test_bytes(1024, 3), small = test_bytes(128, 4);
    play([&](int fd) {
        EXPECT_EQ(read_fd(fd, 1, 2000), kNakS);
        // Built by hand, as frame() is used for 128-byte blocks. body holds everything behind the
        // leading 02h: number, complement, data and sum, 2 + 1024 + 1 = 1027 bytes.
        uint8_t body[kFrameMax];
        body[0] = 1;
        body[1] = 0xFE;
        memcpy(body + 2, big.data(), 1024);
        body[2 + 1024] = xm_sum(body + 2, 1024);
        write_fd(fd, "\x02" + std::string(reinterpret_cast<char*>(body), 1027));
        EXPECT_EQ(read_fd(fd, 1, 2000), kAckS);
        // Numbers count blocks and not bytes: 2 follows the 1024-byte block 1, and a file may mix
        // both sizes.
        write_fd(fd, frame(2, small, false));
        EXPECT_EQ(read_fd(fd, 1, 2000), kAckS);
        write_fd(fd, kEotS);
        EXPECT_EQ(read_fd(fd, 1, 2000), kNakS);
        write_fd(fd, kEotS);
        EXPECT_EQ(read_fd(fd, 1, 2000), kAckS);
    });
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmOk);
    th.join();
    EXPECT_EQ(slurp(file), big + small);
}

TEST_F(Script, ReceiverEndsOnBlockOutOfSequence) {
    play([&](int fd) {
        read_fd(fd, 1, 2000);
        write_fd(fd, frame(1, std::string(128, 'x'), true));
        read_fd(fd, 1, 2000);
        write_fd(fd, frame(3, std::string(128, 'z'), true));
        // Sending block 3 again could not fill the gap left by block 2, so the next bytes from the
        // kit must be the cancel itself, with no NAK ahead of it.
        EXPECT_EQ(read_fd(fd, kCancel.size(), 2000), kCancel);
    });
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmProtocol);
    // The status lines and the file are settled once xm_recv has returned, so the script's thread
    // is left for TearDown to join.
    ASSERT_FALSE(g_status.empty());
    EXPECT_EQ(g_status.back(), "XMODEM ERROR - Protocol.");
    EXPECT_EQ(slurp(file + ".part"), std::string(128, 'x')) << "the part received stays";
}

// Where a sender's CAN CAN can come: each ends the receive at once, not
// after the retries and time-outs of a sender that has fallen silent.
struct SenderCancel {
    const char* name;
    std::string after_block1;  // what the sender sends once block 1 is through
};

TEST_F(Script, ReceiverEndsAtOnceWhenTheSenderCancels) {
    const std::string two = frame(2, std::string(128, 'b'), true);
    // With 120 bytes of the frame, kCancel makes 136, more than the 133 of a CRC block: its CANs
    // fall inside the completed block and three backspaces are left over. With 40 bytes the block
    // stays short, and the CANs must be found in the part that did arrive.
    const SenderCancel cases[] = {
        {"in place of a header", kCanCan},
        {"as the tail of a block cut short", two.substr(0, 40) + kCancel},
        {"filling a block up", two.substr(0, 120) + kCancel},
        {"alone, cutting a block short", two.substr(0, 40) + kCanCan},
        {"after an EOT", kEotS + kCanCan},
    };
    for (const SenderCancel& c : cases) {
        SCOPED_TRACE(c.name);
        g_status.clear();
        std::string answers;
        play([&](int fd) {
            read_fd(fd, 1, 2000);
            write_fd(fd, frame(1, std::string(128, 'a'), true));
            read_fd(fd, 1, 2000);
            write_fd(fd, c.after_block1);
            // Listens for a full second, so a NAK or a cancel sent back late would still be
            // caught.
            answers = read_fd(fd, 64, 1000);
        });
        int64_t t0 = mono_now_ms();
        EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmCancel);
        // Taken before the join, which still waits for the script to finish listening.
        int64_t took = mono_now_ms() - t0;
        th.join();
        EXPECT_LT(took, xm_timing.block_ms / 2) << "waited for a sender that has given up";
        EXPECT_EQ(answers, "") << "nothing is asked of a sender that has given up";
        EXPECT_EQ(g_status.back(), "XMODEM ABORT - Sender Cancelled.");
        EXPECT_EQ(slurp(file + ".part"), std::string(128, 'a'));
        unlink((file + ".part").c_str());
        com_flush(0, 3);
    }
}

// A receive into the name of an existing file: the file keeps its content
// unless the receive ends well and brings a block; what came of a receive
// that did not end well stays in NAME.part.
struct OverOld {
    const char* name;
    std::function<void(int fd)> sender;  // after the start request
    int result;
    std::string in_file;  // what the name holds afterwards
    std::string in_part;  // and NAME.part
};

TEST_F(Script, ReceiveNeverDestroysTheFileItIsNamedFor) {
    // Two tries match the two bad copies of block 2 in the row of failed blocks, and 300 ms keeps
    // the row with the silent sender short.
    xm_timing.retries = 2;
    xm_timing.block_ms = 300;
    const std::string a(128, 'a'), bad_b = [] {
        std::string f = frame(2, std::string(128, 'b'), true);
        f[20] ^= 0x01;
        return f;
    }();
    auto block1 = [&](int fd) {
        write_fd(fd, frame(1, a, true));
        read_fd(fd, 1, 2000);
    };
    const OverOld cases[] = {
        {"a good end",
         [&](int fd) {
             block1(fd);
             write_fd(fd, kEotS);
             read_fd(fd, 1, 2000);
             write_fd(fd, kEotS);
             read_fd(fd, 1, 2000);
         },
         kXmOk, a, "<missing>"},
        {"a good end with nothing",
         [&](int fd) {
             write_fd(fd, kEotS);
             read_fd(fd, 1, 2000);
             write_fd(fd, kEotS);
             read_fd(fd, 1, 2000);
         },
         kXmOk, "old", "<missing>"},
        {"failed blocks",
         [&](int fd) {
             block1(fd);
             for (int i = 0; i < 2; ++i) {
                 write_fd(fd, bad_b);
                 read_fd(fd, 1, 2000);
             }
         },
         kXmRetries, "old", a},
        {"the sender cancels",
         [&](int fd) {
             block1(fd);
             write_fd(fd, kCancel);
         },
         kXmCancel, "old", a},
        {"the sender cancels before a block", [&](int fd) { write_fd(fd, kCanCan); }, kXmCancel,
         "old", "<missing>"},
        {"the sender falls silent", [&](int fd) { block1(fd); }, kXmTimeout, "old", a},
    };
    for (const OverOld& c : cases) {
        SCOPED_TRACE(c.name);
        g_status.clear();
        spit(file, "old");
        // The mode is set by hand so that a new file put in place of the old one, with the
        // permissions a usual umask gives, would be noticed by the stat below.
        chmod(file.c_str(), 0640);
        play([&](int fd) {
            // Takes the start request off the line, so that the first read in a row's sender gets
            // the answer to its first write.
            read_fd(fd, 1, 2000);
            c.sender(fd);
        });
        EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), c.result);
        th.join();
        EXPECT_EQ(slurp(file), c.in_file);
        EXPECT_EQ(slurp(file + ".part"), c.in_part);
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file's permissions stay";
        unlink((file + ".part").c_str());
        com_flush(0, 3);
        read_fd(peer, 4096, 100);
    }
    // The operator's ESC before anything came.
    kbd_push(0x011B);
    // The key is already in the queue, so the receive ends without any sender. Its low byte 1Bh is
    // the 27 passed here as the abort key.
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmAbort);
    EXPECT_EQ(slurp(file), "old");
    EXPECT_EQ(slurp(file + ".part"), "<missing>");
}

// What a failed receive leaves never replaces another file: the next free
// of NAME.part, NAME.part2, ... takes it. A name that is a symbolic link
// gets its target replaced, and stays a link.
TEST_F(Script, PartFilesNeverReplaceOneAnother) {
    auto cancel_after_block = [&](const std::string& data) {
        play([&, data](int fd) {
            read_fd(fd, 1, 2000);
            write_fd(fd, frame(1, data, true));
            read_fd(fd, 1, 2000);
            write_fd(fd, kCancel);
        });
        EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmCancel);
        th.join();
    };
    spit(file + ".part", "earlier");
    cancel_after_block(std::string(128, '2'));
    // This failure finds both .part and .part2 taken and goes on to .part3.
    cancel_after_block(std::string(128, '3'));
    EXPECT_EQ(slurp(file + ".part"), "earlier");
    EXPECT_EQ(slurp(file + ".part2"), std::string(128, '2'));
    EXPECT_EQ(slurp(file + ".part3"), std::string(128, '3'));
    EXPECT_EQ(slurp(file), "<missing>");

    std::string target = dir.at("target.bin"), link_name = dir.at("link.bin");
    spit(target, "old");
    ASSERT_EQ(symlink(target.c_str(), link_name.c_str()), 0);
    play([&](int fd) {
        read_fd(fd, 1, 2000);
        write_fd(fd, frame(1, std::string(128, 'n'), true));
        read_fd(fd, 1, 2000);
        write_fd(fd, kEotS);
        read_fd(fd, 1, 2000);
        write_fd(fd, kEotS);
        read_fd(fd, 1, 2000);
    });
    EXPECT_EQ(xm_recv(0, link_name.c_str(), collect, 27), kXmOk);
    th.join();
    struct stat st;
    // lstat looks at the link itself. stat would follow it to the target, and S_ISLNK could not
    // hold even if the link were intact.
    ASSERT_EQ(lstat(link_name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), std::string(128, 'n'));
}

TEST_F(Script, ReceiverAsksForCrcThenChecksumThenGivesUp) {
    xm_timing.crc_ms = 100;
    xm_timing.crc_tries = 2;
    xm_timing.start_ms = 100;
    xm_timing.start_tries = 2;
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmTimeout);
    // No script runs here; the kit's bytes are read afterwards in one piece. Two 'C's, two NAKs
    // and the sixteen bytes of the cancel make 20.
    EXPECT_EQ(got(4 + kCancel.size()), "CC" + kNakS + kNakS + kCancel);
    EXPECT_EQ(g_status.back(), "XMODEM ERROR - Timeout.");
}

TEST_F(Script, ReceiverGivesUpAfterTooManyBadBlocks) {
    xm_timing.retries = 3;
    play([&](int fd) {
        read_fd(fd, 1, 2000);
        std::string bad = frame(1, std::string(128, 'q'), true);
        bad[10] ^= 0x40;
        // Three copies use up the three tries. Taking the answer before the next copy goes out
        // keeps each of them a try of its own.
        for (int i = 0; i < 3; ++i) {
            write_fd(fd, bad);
            read_fd(fd, 1, 2000);
        }
    });
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmRetries);
    th.join();
    EXPECT_EQ(std::count(g_status.begin(), g_status.end(), "XMODEM ERROR - Checksum."), 3);
    EXPECT_EQ(slurp(file), "<missing>");
    EXPECT_EQ(slurp(file + ".part"), "<missing>") << "nothing came: nothing left behind";
}

TEST_F(Script, SenderFollowsTheReceiver) {
    // 129 bytes: two blocks, the second filled up with zero bytes.
    std::string data = test_bytes(129, 8);
    spit(file, data);
    std::vector<std::string> frames;
    play([&](int fd) {
        write_fd(fd, kNakS);  // checksum blocks, please
        // A checksum frame is 3 + 128 + 1 = 132 bytes. If the kit sent CRC frames, byte 133 would
        // turn up at the start of the next read and spoil that comparison too.
        frames.push_back(read_fd(fd, 132, 2000));
        write_fd(fd, kNakS);  // again
        frames.push_back(read_fd(fd, 132, 2000));
        write_fd(fd, "\x7f" + kAckS);  // noise, then the ACK
        frames.push_back(read_fd(fd, 132, 2000));
        write_fd(fd, kAckS);
        frames.push_back(read_fd(fd, 1, 2000));
        write_fd(fd, kNakS);  // a lone EOT is taken for noise
        frames.push_back(read_fd(fd, 1, 2000));
        write_fd(fd, kAckS);
    });
    // The 2 is the block total for the opening status line; passing 0 leaves that line out.
    EXPECT_EQ(xm_send(0, file.c_str(), 2, collect, 27), kXmOk);
    th.join();
    std::string second = data.substr(128) + std::string(127, '\0');
    const std::vector<std::string> want_frames = {frame(1, data.substr(0, 128), false),
                                                  frame(1, data.substr(0, 128), false),
                                                  frame(2, second, false), kEotS, kEotS};
    EXPECT_EQ(frames, want_frames);
    const std::vector<std::string> want = {
        "XMODEM Upload - " + name40() + " - 2 Blocks.",
        "XMODEM - Sent Block     1 OK.",
        "XMODEM - Sent Block     2 OK.",
        "XMODEM OK",
        "XMODEM Upload End - Sent 2 Blocks From " + name40() + ".",
    };
    EXPECT_EQ(g_status, want);
}

TEST_F(Script, SenderAnswersCrcRequestWithCrcBlocks) {
    spit(file, "hello");
    std::string f1;
    play([&](int fd) {
        write_fd(fd, "C");
        f1 = read_fd(fd, 133, 2000);
        write_fd(fd, kAckS);
        read_fd(fd, 1, 2000);
        write_fd(fd, kAckS);
    });
    EXPECT_EQ(xm_send(0, file.c_str(), 0, collect, 27), kXmOk);
    th.join();
    // A file shorter than a block still goes out as a whole one: 5 bytes and 123 zeros.
    EXPECT_EQ(f1, frame(1, "hello" + std::string(123, '\0'), true));
    EXPECT_EQ(g_status.front(), "XMODEM - Sent Block     1 OK.") << "no total announced for 0";
}

// What a receiver says after each of the kit's EOTs ("" is silence; the
// last one stands for all later EOTs), and how the kit ends.
struct AfterEot {
    const char* name;
    std::vector<std::string> answers;
    int eots;  // EOTs the kit sends
    int result;
    std::string kept;  // left for the terminal to show
};

TEST_F(Script, SenderEndsOnlyOnAnAnswerOrSilenceAfterARepeatedEot) {
    xm_timing.eot_ms = 300;
    xm_timing.retries = 3;
    spit(file, "e");
    // In the row with silence alone, the first EOT gets no answer for 300 ms and is repeated; the
    // second silence counts as a good end, which makes two EOTs. Text also brings another EOT, but
    // with retries at 3 a text after each of them ends in kXmRetries. Whatever was no answer must
    // come out of kit_read afterwards, in its order.
    const AfterEot cases[] = {
        {"ACK", {kAckS}, 1, kXmOk, ""},
        {"NAK, then ACK", {kNakS, kAckS}, 2, kXmOk, ""},
        {"silence, then silence again", {""}, 2, kXmOk, ""},
        {"text is no answer", {"ok\r\n", kAckS}, 2, kXmOk, "ok\r\n"},
        {"a request is no answer", {"C", kAckS}, 2, kXmOk, "C"},
        {"text, then silence", {"ok\r\n", ""}, 2, kXmOk, "ok\r\n"},
        {"text after every EOT", {"ok\r\n"}, 3, kXmRetries, "ok\r\nok\r\nok\r\n"},
        // The ring is full again by the time the text goes back in front.
        {"text, then the ACK with a ring's worth after it",
         {"ok\r\n", kAckS + std::string(600, 'x')},
         2,
         kXmOk,
         "ok\r\n" + std::string(600, 'x')},
    };
    for (const AfterEot& c : cases) {
        SCOPED_TRACE(c.name);
        g_status.clear();
        int eots = 0;
        play([&](int fd) {
            write_fd(fd, kNakS);
            read_fd(fd, 132, 2000);
            write_fd(fd, kAckS);
            // Silence is answered by waiting longer than the kit does.
            while (read_fd(fd, 1, 1000) == kEotS) {
                size_t i = static_cast<size_t>(eots++);
                write_fd(fd, c.answers[i < c.answers.size() ? i : c.answers.size() - 1]);
            }
        });
        EXPECT_EQ(xm_send(0, file.c_str(), 0, collect, 27), c.result);
        th.join();
        EXPECT_EQ(eots, c.eots);
        // size() is unsigned, so with fewer than two lines size() - 2 would wrap to a huge index.
        // After a good end the summary comes last and "XMODEM OK" just before it.
        ASSERT_GE(g_status.size(), 2u);
        if (c.result == kXmOk)
            EXPECT_EQ(g_status[g_status.size() - 2], "XMODEM OK");
        else
            EXPECT_EQ(g_status.back(), "XMODEM ERROR - Too Many Retries.");
        // Asks for 64 bytes more than expected, so that surplus bytes show up in the comparison.
        EXPECT_EQ(kit_read(0, c.kept.size() + 64, 500), c.kept);
        com_flush(0, 3);
        read_fd(peer, 65536, 100);
    }
}

struct Failing {
    const char* name;
    std::string answer;  // what the receiver says to every block
    int result;
    const char* text;
};

TEST_F(Script, SenderGivesUp) {
    xm_timing.ack_ms = 150;
    xm_timing.retries = 3;
    spit(file, "x");
    const Failing cases[] = {
        {"silent", "", kXmTimeout, "XMODEM ERROR - Receiver Timeout."},
        {"naks", kNakS, kXmRetries, "XMODEM ERROR - Too Many Retries."},
        {"cancels", kCanCan, kXmProtocol, "XMODEM ERROR (unspecified)."},
    };
    // The way the tries fail decides the result: silence gives the time-out, NAKs give too many
    // retries. A cancel needs no repeats and ends the send after one block.
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        g_status.clear();
        std::string seen;
        play([&](int fd) {
            write_fd(fd, kNakS);
            for (int i = 0; i < 3; ++i) {
                seen += read_fd(fd, 132, 1000);
                write_fd(fd, c.answer);
                // The kit has nothing more to send after a cancel, so further reads would just
                // wait out their time.
                if (c.answer == kCanCan) return;
            }
            seen += read_fd(fd, kCancel.size(), 500);
        });
        EXPECT_EQ(xm_send(0, file.c_str(), 0, collect, 27), c.result);
        th.join();
        EXPECT_EQ(g_status.back(), c.text);
        // seen also holds repeats and a cancel, depending on the row, so the first frame alone is
        // compared.
        EXPECT_EQ(seen.substr(0, 132), frame(1, "x" + std::string(127, '\0'), false));
        com_flush(0, 3);
        read_fd(peer, 4096, 100);
    }
}

TEST_F(Script, SenderWhoseLineWillNotTakeABlock) {
    // Sending paused with a ring smaller than a block: it never fits.
    close(peer);
    // The port from SetUp has a 512-byte ring, which would take a block. It is opened again with
    // 64 bytes, less than the 132 of a checksum block, and peer is opened anew on the same link.
    com_close(0);
    ASSERT_EQ(com_open(0, 3, 512, 64), kComOk);
    ASSERT_EQ(com_arm(0, 1), kComOk);
    peer = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    // An abort key left in the queue would end the send with kXmAbort before the overflow could
    // show.
    ASSERT_EQ(kbd_count(), 0);
    xm_timing.ack_ms = 200;
    spit(file, std::string(300, 'w'));
    // Written before the call: the request waits in the kit's input, so no script is needed.
    write_fd(peer, kNakS);
    EXPECT_EQ(xm_send(0, file.c_str(), 0, collect, 27), kXmOverflow);
    EXPECT_EQ(g_status.back(), "XMODEM ERROR - Transmit Buffer Overflow !");
}

TEST_F(Script, ReceivedFileThatCannotBeWrittenIsNoSuccess) {
    play([&](int fd) {
        read_fd(fd, 1, 2000);
        write_fd(fd, frame(1, std::string(128, 'f'), true));
        // Without an ACK the kit has failed at the write and the script is over. With one, the
        // script goes on to the EOTs so that the failure can come at the close.
        if (read_fd(fd, 1, 2000) != kAckS) return;
        write_fd(fd, kEotS);
        read_fd(fd, 1, 2000);
        write_fd(fd, kEotS);
    });
    // On Linux /dev/full answers writes with a full-disk error. Buffering decides whether it
    // surfaces at the write or only at the close, so both results are accepted, each with its own
    // text.
    int rc = xm_recv(0, "/dev/full", collect, 27);
    th.join();
    ASSERT_FALSE(g_status.empty());
    if (rc == kXmWrite)
        EXPECT_EQ(g_status.back(), "XMODEM - Error Writing to /dev/full.");
    else
        EXPECT_EQ(g_status.back(), "XMODEM - ERROR Closing File /dev/full.");
    EXPECT_TRUE(rc == kXmWrite || rc == kXmClose) << rc;
}

TEST_F(Script, SenderWithoutReceiver) {
    // Cut short, as the machine tests show the usual wait for a receiver to be at least 60000 ms.
    xm_timing.send_start_ms = 200;
    spit(file, "x");
    EXPECT_EQ(xm_send(0, file.c_str(), 0, collect, 27), kXmTimeout);
    EXPECT_EQ(g_status.back(), "XMODEM ERROR - Receiver Timeout.");
}

TEST_F(Script, AbortKeyEndsEitherDirection) {
    spit(file, "x");
    // Other keys pressed meanwhile are swallowed; ESC ends the transfer.
    kbd_push(0x1E61);
    // The queue now holds a letter, ESC and a letter. The receive swallows the first, ends on ESC
    // and leaves the last, which gives the count of 1 below.
    kbd_push(0x011B);
    kbd_push(0x1E61);
    EXPECT_EQ(xm_recv(0, dir.at("in.bin").c_str(), collect, 27), kXmAbort);
    // This text has no full stop, while the one for sending further down has; both are compared
    // exactly.
    EXPECT_EQ(g_status.back(), "XMODEM ABORT - User");
    EXPECT_EQ(got(1 + kCancel.size()), "C" + kCancel);
    EXPECT_EQ(kbd_count(), 1) << "keys after the abort key stay";
    kbd_clear();
    g_status.clear();
    kbd_push(0x011B);
    EXPECT_EQ(xm_send(0, file.c_str(), 0, collect, 27), kXmAbort);
    EXPECT_EQ(g_status.back(), "XMODEM ABORT - User.");
    // The cancel comes alone here, since a sender puts nothing on the line until it is asked. The
    // receive above had already sent its 'C'.
    EXPECT_EQ(got(kCancel.size()), kCancel);
}

// Pressed while a block is on its way, the abort key's cancel waits for
// the receiver's answer to it: inside a block the CANs would be data, and a
// receiver that empties its input after answering would lose them.
std::vector<std::string> g_sent_status;
// Pressing the key from the kit's own status call ties the moment to the transfer and not to a
// timer. The whole text is compared, so the lines for later blocks press no second key.
void press_esc_after_block_1(const char* s) {
    g_sent_status.push_back(s);
    if (std::string(s) == "XMODEM - Sent Block     1 OK.") kbd_push(0x011B);
}

TEST_F(Script, SenderCancelsOnlyAfterTheAnswerToItsBlock) {
    // 300 bytes make three blocks, so an abort that was missed would show as block 3 after the
    // second ACK.
    spit(file, std::string(300, 'p'));
    g_sent_status.clear();
    std::string before_answer, after_answer;
    play([&](int fd) {
        write_fd(fd, kNakS);
        read_fd(fd, 132, 2000);
        write_fd(fd, kAckS);
        read_fd(fd, 132, 2000);  // block 2, while the operator presses ESC
        // Must stay well below cancel_ms, after which the kit cancels even without an answer; a
        // longer listen would catch that cancel and fail.
        before_answer = read_fd(fd, 1, 300);
        write_fd(fd, kAckS);
        after_answer = read_fd(fd, kCancel.size(), 2000);
    });
    EXPECT_EQ(xm_send(0, file.c_str(), 0, press_esc_after_block_1, 27), kXmAbort);
    th.join();
    EXPECT_EQ(before_answer, "") << "cancelled while the block was still being answered";
    EXPECT_EQ(after_answer, kCancel);
    EXPECT_EQ(g_sent_status.back(), "XMODEM ABORT - User.");
}

TEST_F(Script, CtrlBreakAbortsAndStaysForTheMainLoop) {
    kbd_push(0);
    EXPECT_EQ(xm_recv(0, file.c_str(), collect, 27), kXmAbort);
    // Starts at 1, so the 0 checked below must come from kbd_peek. ESC is taken out of the queue
    // by the transfer it ends, but this key is still there.
    uint16_t w = 1;
    ASSERT_TRUE(kbd_peek(&w));
    EXPECT_EQ(w, 0);
}

TEST_F(Script, FilesThatCannotBeHad) {
    // The missing directory makes both creating and finding the file fail, and the name is long
    // enough for the cut at 40 characters to show.
    std::string missing = dir.at("no-such-directory-with-a-rather-long-name/file.bin");
    EXPECT_EQ(xm_recv(0, missing.c_str(), collect, 27), kXmFile);
    EXPECT_EQ(g_status.back(), "XMODEM ABORT - Cannot Create " + missing.substr(0, 40) + ".");
    EXPECT_EQ(xm_send(0, missing.c_str(), 0, collect, 27), kXmFile);
    EXPECT_EQ(g_status.back(), "XMODEM ABORT - Cannot Find " + missing.substr(0, 40) + ".");
    EXPECT_EQ(got(1, 100), "") << "nothing was sent";
    // An empty name, a null status function and port 7 are bad arguments. Port 1 is a port that
    // could be used but has not been opened, which has a result of its own.
    EXPECT_EQ(xm_recv(0, "", collect, 27), kXmBadArg);
    EXPECT_EQ(xm_send(0, file.c_str(), 0, nullptr, 27), kXmBadArg);
    EXPECT_EQ(xm_send(1, file.c_str(), 0, collect, 27), kXmNotOpen);
    EXPECT_EQ(xm_recv(7, file.c_str(), collect, 27), kXmBadArg);
}

TEST(ScriptLoss, LostDeviceEndsTheTransfer) {
    TmpDir dir;
    // Held by pointer so that the other thread can destroy it in the middle of the receive, once
    // the kit's first request has come. From that thread's start to its join, this one must not
    // touch pair.
    auto pair = std::make_unique<PtyPair>();
    com_wire(0, pair->slave.c_str());
    ASSERT_EQ(com_open(0, 3, 256, 256), kComOk);
    ASSERT_EQ(com_arm(0, 3), kComOk);
    pair->release_slave();
    g_status.clear();
    std::thread pull([&] {
        read_fd(pair->master, 1, 2000);
        pair.reset();
    });
    EXPECT_EQ(xm_recv(0, dir.at("in.bin").c_str(), collect, 27), kXmCarrier);
    pull.join();
    EXPECT_EQ(g_status.back(), "XMODEM ABORT - Lost Carrier.");
    // A plain TEST has no fixture to clean up after it, so the port is closed and unwired here for
    // the tests that follow.
    com_close(0);
    com_wire(0, nullptr);
}

// A receiver reads the line itself for the length of a transfer, and the
// I/O thread again after it. Switched back and forth while a stream runs
// (blocks of the stream and the pauses of a sender between them), every
// byte arrives once and in order, on a device and on the kit's own pty.
TEST(ScriptPull, SwitchingWhoReadsTheLineLosesAndReordersNothing) {
    const std::string sent = test_bytes(120000, 77);
    for (bool own_pty : {false, true}) {
        SCOPED_TRACE(own_pty ? "the kit's own pty" : "a device");
        TmpDir dir;
        PtyPair pair;
        std::string link = dir.at("com1");
        com_wire(0, own_pty ? ("pty:" + link).c_str() : pair.slave.c_str());
        ASSERT_EQ(com_open(0, 3, 512, 512), kComOk) << com_errtext(0);
        ASSERT_EQ(com_arm(0, 3), kComOk);
        int remote = pair.master;
        if (own_pty) {
            remote = open(link.c_str(), O_RDWR | O_NOCTTY);
            ASSERT_GE(remote, 0);
            // Raw mode keeps the terminal layer from echoing or translating bytes, which would
            // look like losses or changes made by the kit.
            raw_fd(remote);
        } else {
            pair.release_slave();
        }
        std::thread sender([&] {
            for (size_t at = 0; at < sent.size();) {
                // Pieces of 1 to 1500 bytes whose size follows from at alone, so the pieces are
                // the same in each run: 1 byte first, then 1 + 7919 % 1500 = 420.
                size_t n = std::min<size_t>(sent.size() - at, 1 + (at * 7919) % 1500);
                write_fd(remote, sent.substr(at, n));
                at += n;
                if (at % 3 == 0) usleep(200);
            }
        });
        std::string got;
        for (int round = 0; got.size() < sent.size(); ++round) {
            bool pull = round % 2 == 0;
            if (pull) xw_begin(0);
            // The turns differ in length, so the switches fall at changing places in the stream:
            // round 0 stops at 4000 bytes, round 1 takes 4613 more and stops at 8613. Even rounds
            // read between xw_begin and xw_end, odd ones leave the line to the I/O thread.
            size_t stop = std::min(sent.size(), got.size() + 4000 + (round * 613) % 5000);
            while (got.size() < stop) {
                int c = xw_getc(0, 3000, 27);
                if (c < 0) break;
                got.push_back(static_cast<char>(c));
            }
            if (pull) xw_end(0);
            // A read that gave up ends the test loop as well; otherwise a lost byte would keep it
            // going round for ever. xw_end has run by then, so a turn cut short still hands the
            // line back.
            if (got.size() < stop) break;
        }
        sender.join();
        EXPECT_EQ(got.size(), sent.size());
        EXPECT_TRUE(got == sent) << "the bytes came out of order or changed";
        if (own_pty) close(remote);
        com_close(0);
        com_wire(0, nullptr);
    }
}

}  // namespace
