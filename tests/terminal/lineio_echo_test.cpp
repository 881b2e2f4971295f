// The alert-2 reply against a station that echoes what it is sent: a reply
// holding its own alert text goes out once for each real request, never for
// its echo; a station that does not echo gets an answer to every request.
#include <atomic>
#include <mutex>
#include <thread>

#include "lineio_fixture.h"

namespace lineio_test {
namespace {

constexpr const char* kReplyTail = "de ME\r";  // what marks each reply on the line

// The station in a thread of its own: it echoes what it hears (a carriage
// return as CR LF when crlf), and sends its requests, the first at once and
// each further one once it has heard as many replies as requests before it.
class Station {
   public:
    Station(int fd, bool echo, bool crlf, std::vector<std::string> requests)
        : fd_(fd), echo_(echo), crlf_(crlf), requests_(std::move(requests)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Station() {
        stop_ = true;
        thread_.join();
    }
    std::string heard() {
        std::lock_guard<std::mutex> g(mu_);
        return heard_;
    }
    // Every request sent and nothing heard for ms milliseconds.
    bool quiet(int ms) {
        std::lock_guard<std::mutex> g(mu_);
        return next_ == requests_.size() && pc_ms() - last_ms_ >= ms;
    }

   private:
    void run() {
        while (!stop_) {
            pollfd p = {fd_, POLLIN, 0};
            std::string got;
            if (poll(&p, 1, 10) > 0) {
                char buf[256];
                ssize_t n = read(fd_, buf, sizeof buf);
                if (n > 0) got.assign(buf, static_cast<size_t>(n));
            }
            std::lock_guard<std::mutex> g(mu_);
            if (!got.empty()) {
                heard_ += got;
                last_ms_ = pc_ms();
                if (echo_) say(crlf_ ? with_lf(got) : got);
            }
            if (next_ < requests_.size() && replies() >= next_) {
                say(requests_[next_++]);
                last_ms_ = pc_ms();
            }
        }
    }
    size_t replies() const {
        size_t n = 0;
        for (size_t at = heard_.find(kReplyTail); at != std::string::npos;
             at = heard_.find(kReplyTail, at + 1))
            ++n;
        return n;
    }
    static std::string with_lf(const std::string& s) {
        std::string out;
        for (char c : s) {
            out += c;
            if (c == '\r') out += '\n';
        }
        return out;
    }
    void say(const std::string& s) {
        if (write(fd_, s.data(), s.size()) < 0) stop_ = true;
    }
    int fd_;
    bool echo_, crlf_;
    std::vector<std::string> requests_;
    size_t next_ = 0;
    std::mutex mu_;
    std::string heard_;
    int64_t last_ms_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct EchoCase {
    const char* name;
    bool echo, crlf;
    const char* reply;
    int16_t lf_after_cr;
    std::vector<std::string> requests;
    size_t replies;
    std::string waiting = "";  // already received when the receive step begins
};

const EchoCase kEchoCases[] = {
    {"an echoing station, one request", true, false, "WRU? de ME|", 0, {"WRU?\r"}, 1},
    {"an echo with CR LF line ends", true, true, "WRU? de ME|", 0, {"WRU?\r\n"}, 1},
    {"a reply with a line feed after its CR and a control escape",
     true,
     false,
     "^GWRU? de ME|",
     1,
     {"WRU?\r"},
     1},
    {"a reply of two lines, each with the alert text",
     true,
     false,
     "WRU?|WRU? de ME|",
     0,
     {"WRU?\r"},
     1},
    {"an echoing station, a second request after the first answer",
     true,
     false,
     "WRU? de ME|",
     0,
     {"WRU?\r", "again WRU?\r"},
     2},
    {"a station that does not echo, two requests at once",
     false,
     false,
     "WRU? de ME|",
     0,
     {"WRU?\rWRU?\r"},
     2},
    {"a station that does not echo, a request right after the answer",
     false,
     false,
     "WRU? de ME|",
     0,
     {"WRU?\r", "WRU?\r"},
     2},
};

// The main loop's receive step until the station and the line have been
// quiet a while (or 6 seconds, as a station driven into a loop never is).
void receive_until_quiet(Station& st, WINDOW* tx, WINDOW* rx) {
    constexpr int kQuietMs = 400;
    int64_t end = pc_ms() + 6000, last = pc_ms();
    while (pc_ms() < end) {
        if (rx_take(tx, rx, 0) > 0) {
            last = pc_ms();
            continue;
        }
        if (pc_ms() - last >= kQuietMs && st.quiet(kQuietMs)) return;
        pc_wait(10);
    }
}

size_t count_of(const std::string& s, const std::string& part) {
    size_t n = 0;
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
}

TEST_F(LineTest, AlertTwoAnswersEachRequestButNeverItsOwnEcho) {
    open_line();
    for (const EchoCase& c : kEchoCases) {
        SCOPED_TRACE(c.name);
        line_reset();
        cfg.alert2_on = 1;
        std::strcpy(cfg.alert2_text, "WRU?");
        std::strcpy(cfg.alert2_reply, c.reply);
        cfg.lf_after_cr = c.lf_after_cr;
        std::string heard;
        if (!c.waiting.empty()) peer_send(c.waiting);
        {
            Station st(peer, c.echo, c.crlf, c.requests);
            receive_until_quiet(st, &tx, &rx);
            heard = st.heard();
        }
        EXPECT_EQ(count_of(heard, kReplyTail), c.replies) << heard;
        peer_read(50);
        drain();
    }
}

}  // namespace
}  // namespace lineio_test
