// Shared ground for the macro, log and macro-file tests: the main windows of
// the control tests, the line on a pseudo-terminal with its peer side, a
// scratch directory that is also the current directory (macmenu.tlm, macro
// files, logs), and a peer thread that answers what it is sent.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "control_fixture.h"
#include "features/features.h"
#include "platform/comm/comm.h"
#include "services/services.h"

namespace macro_test {

using namespace control_test;

// The peer side of the line in a thread of its own: it collects what the
// terminal sends and, each time that holds the next expected text, sends the
// reply that goes with it, at once or after_ms later.
struct Answer {
    std::string when;
    std::string reply;
    int after_ms = 0;
};

class Answerer {
   public:
    Answerer(int fd, std::vector<Answer> script)
        : fd_(fd), script_(std::move(script)), thread_([this] { run(); }) {}
    ~Answerer() {
        stop_ = true;
        thread_.join();
    }
    std::string heard() {
        std::lock_guard<std::mutex> g(mu_);
        return heard_;
    }

   private:
    using Clock = std::chrono::steady_clock;

    void run() {
        size_t next = 0, from = 0;
        bool due = false;
        Clock::time_point at_time;
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char buf[256];
                ssize_t n = read(fd_, buf, sizeof buf);
                std::lock_guard<std::mutex> g(mu_);
                if (n > 0) heard_.append(buf, static_cast<size_t>(n));
            }
            std::lock_guard<std::mutex> g(mu_);
            if (next >= script_.size()) continue;
            if (!due) {
                size_t at = heard_.find(script_[next].when, from);
                if (at == std::string::npos) continue;
                from = at + script_[next].when.size();
                at_time = Clock::now() + std::chrono::milliseconds(script_[next].after_ms);
                due = true;
            }
            if (Clock::now() < at_time) continue;
            due = false;
            const std::string& reply = script_[next++].reply;
            if (write(fd_, reply.data(), reply.size()) < 0) return;
        }
    }
    int fd_;
    std::vector<Answer> script_;
    std::mutex mu_;
    std::string heard_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class MacroTest : public Terminal {
   protected:
    void SetUp() override {
        Terminal::SetUp();
        char tmpl[] = "/tmp/talvorn-macro-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        cfg.port = 0;
        cfg.baud = 9600;
        cfg.data_bits = 8;
        cfg.stop_bits = 1;
        cfg.rx_bufsz = 4096;
        cfg.tx_bufsz = 4096;
        cfg.sound = 0;
        cfg.mac_err = 1;
        cfg.stamp_mode = 1;
        for (int i = 0; i < kIniPrt; ++i) cfg.prt_on[i] = cfg.prt_off[i] = 999;
        log_fp = nullptr;
        mac_busy = 0;
        rx_replying = 0;
        std::memset(fname_buf, 0, sizeof fname_buf);
        set_wn(&fk_wn);
        // A peer thread answers in real time; without one the line is in
        // memory and the clock virtual, so waits and pauses cost no wall time.
        if (in_memory_) {
            pc_clock_virtual(true);
            line_.open_mem();
        } else {
            line_.open_at(dir_ + "/com1");
        }
        prn_ = wiring_get("TALVORN_PRN");
        std::remove(prn_.c_str());
    }

    void TearDown() override {
        cfg.mac_err = 1;  // no window may wait for a key that never comes
        if (cfg.prt_log) {
            for (int i = 0; i < kIniPrt; ++i) cfg.prt_off[i] = 999;
            prt_lg();
        }
        if (cfg.disk_log) disk_lg();
        line_.shut();
        pc_clock_virtual(false);
        split_on = 0;
        if (chdir(old_cwd_) != 0) ADD_FAILURE() << "could not go back to " << old_cwd_;
        std::string cmd = "rm -rf " + dir_;
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir_;
        Terminal::TearDown();
    }

    // Everything the peer receives until ms milliseconds pass without a byte.
    std::string line_out(int ms = 300) { return line_.read_quiet(ms); }
    // The peer sends bytes; returns once the kit holds all of them.
    void line_in(const std::string& bytes) { line_.send_held(bytes, 5000); }

    // Plays text as a macro with argument arg.
    static void play(const std::string& text, int arg = 0) {
        std::memset(mac_buf, 0, sizeof mac_buf);
        std::memcpy(mac_buf, text.data(), std::min(text.size(), sizeof mac_buf - 1));
        play_mac(arg);
    }

    // The status field as shown: columns 70-79 of the bottom row.
    static std::string status() { return scr_text(24, 70, 10); }

    // Splits the screen in mode (1 character, 2 line, 3 buffer).
    static void split(int mode) {
        cfg.split_mode = static_cast<int16_t>(mode);
        ss_toggle();
    }

    // The disk log on file name (replacing it), without the name entry.
    static void log_to(const std::string& name) {
        log_fp = dos_fopen(name.c_str(), "wb");
        ASSERT_NE(log_fp, nullptr);
        cfg.disk_log = 1;
    }
    static std::string log_closed(const std::string& name) {
        if (cfg.disk_log) disk_lg();
        return slurp(name);
    }

    bool in_memory_ = false;  // set before SetUp: a mem: line in virtual time
    std::string dir_;
    std::string prn_;
    PeerLine line_;
    int& peer_ = line_.fd;
    char old_cwd_[4096] = "";
};

}  // namespace macro_test
