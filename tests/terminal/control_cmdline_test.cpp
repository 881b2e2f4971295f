// The command line: options and the one argument, as a table of argument
// lists and what each asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "lineio/lineio.h"

namespace {

// One accepted command line with the environment beside it, and the CmdLine fields expected from
// it. A refused line goes in kRefusals instead, where the error text is compared.
struct Case {
    std::vector<std::string> args;  // after the program's name
    // A value of "1" turns quiet on; "0" and the empty string leave it off, the same as unset.
    const char* quiet_env;          // TALVORN_QUIET, nullptr: unset
    CmdLine::Action action;
    // A single argument lands either here or in device: "dir" and a missing file are still taken
    // as settings, /dev/null and "pty:/tmp/tv" as devices.
    const char* settings;  // nullptr: none named
    const char* device;    // nullptr: the wiring
    // 0 when no speed option was given. A speed written into the device, as /dev/ttyUSB7@115200,
    // stays in that string and leaves this 0.
    long speed;
    bool quiet;
};

constexpr auto kRun = CmdLine::kRun;

// In the scratch directory: site.ini a regular file, fifo a FIFO, dir a
// directory; /dev/null and /dev/zero are character devices.
const Case kCases[] = {
    {{}, nullptr, kRun, nullptr, nullptr, 0, false},
    {{"site.ini"}, nullptr, kRun, "site.ini", nullptr, 0, false},
    {{"missing.ini"}, nullptr, kRun, "missing.ini", nullptr, 0, false},
    {{"fifo"}, nullptr, kRun, "fifo", nullptr, 0, false},
    {{"dir"}, nullptr, kRun, "dir", nullptr, 0, false},
    {{"/dev/null"}, nullptr, kRun, nullptr, "/dev/null", 0, false},
    {{"pty:/tmp/tv"}, nullptr, kRun, nullptr, "pty:/tmp/tv", 0, false},
    {{"socket://rack:3000"}, nullptr, kRun, nullptr, "socket://rack:3000", 0, false},
    {{"rfc2217://[::1]:3000?baud=9600"},
     nullptr,
     kRun,
     nullptr,
     "rfc2217://[::1]:3000?baud=9600",
     0,
     false},
    {{"/dev/ttyUSB7@115200"}, nullptr, kRun, nullptr, "/dev/ttyUSB7@115200", 0, false},
    {{"site@2.ini"}, nullptr, kRun, "site@2.ini", nullptr, 0, false},
    {{"-p", "/dev/ttyUSB0"}, nullptr, kRun, nullptr, "/dev/ttyUSB0", 0, false},
    {{"--port=/dev/ttyUSB0", "site.ini"}, nullptr, kRun, "site.ini", "/dev/ttyUSB0", 0, false},
    {{"site.ini", "--port", "pty:/tmp/tv", "-q"},
     nullptr,
     kRun,
     "site.ini",
     "pty:/tmp/tv",
     0,
     true},
    {{"-b", "115200"}, nullptr, kRun, nullptr, nullptr, 115200, false},
    {{"--speed", "250000", "/dev/null"}, nullptr, kRun, nullptr, "/dev/null", 250000, false},
    {{"-b50"}, nullptr, kRun, nullptr, nullptr, 50, false},
    {{"--speed=4000000"}, nullptr, kRun, nullptr, nullptr, 4000000, false},
    {{"--sp", "9600"}, nullptr, kRun, nullptr, nullptr, 9600, false},
    {{"-qb", "1200"}, nullptr, kRun, nullptr, nullptr, 1200, true},
    {{"-q"}, nullptr, kRun, nullptr, nullptr, 0, true},
    {{"--quiet"}, nullptr, kRun, nullptr, nullptr, 0, true},
    {{}, "1", kRun, nullptr, nullptr, 0, true},
    {{}, "0", kRun, nullptr, nullptr, 0, false},
    {{}, "", kRun, nullptr, nullptr, 0, false},
    {{"--", "--help"}, nullptr, kRun, "--help", nullptr, 0, false},
    {{"./--help"}, nullptr, kRun, "./--help", nullptr, 0, false},
    {{"--", "/dev/null"}, nullptr, kRun, nullptr, "/dev/null", 0, false},
    // Two or more arguments are ignored: talvorn.ini is looked for.
    {{"site.ini", "other.ini"}, nullptr, kRun, nullptr, nullptr, 0, false},
    {{"--help"}, nullptr, CmdLine::kHelp, nullptr, nullptr, 0, false},
    {{"-q", "-h", "site.ini"}, nullptr, CmdLine::kHelp, nullptr, nullptr, 0, true},
    {{"--list"}, nullptr, CmdLine::kList, nullptr, nullptr, 0, false},
    {{"-l"}, nullptr, CmdLine::kList, nullptr, nullptr, 0, false},
    {{"-q", "--list", "site.ini"}, nullptr, CmdLine::kList, nullptr, nullptr, 0, true},
    {{"--version"}, nullptr, CmdLine::kVersion, nullptr, nullptr, 0, false},
    {{"-V"}, nullptr, CmdLine::kVersion, nullptr, nullptr, 0, false},
};

// Refused before the screen is touched, with the line for standard error.
const struct {
    // The numbers just outside the range, 49 and 4000001, stand here; kCases has the ends
    // themselves, 50 and 4000000.
    std::vector<std::string> args;
    const char* error;
} kRefusals[] = {
    {{"--x"}, "talvorn: unknown option --x (talvorn --help lists them)"},
    {{"--x=1"}, "talvorn: unknown option --x (talvorn --help lists them)"},
    {{"-q", "-x"}, "talvorn: unknown option -x (talvorn --help lists them)"},
    {{"--quiet=yes"}, "talvorn: option --quiet takes no value (talvorn --help lists them)"},
    {{"-p"}, "talvorn: option -p needs a value (talvorn --help lists them)"},
    {{"--speed"}, "talvorn: option --speed needs a value (talvorn --help lists them)"},
    {{"--port="}, "talvorn: --port needs a device (talvorn --help lists them)"},
    {{"-b", "49"},
     "talvorn: --speed 49 is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-b", "4000001"},
     "talvorn: --speed 4000001 is not a line speed (a number from 50 to 4000000, as --speed "
     "115200)"},
    {{"--speed=fast"},
     "talvorn: --speed fast is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-b", "-300"},
     "talvorn: --speed -300 is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-b", "99999999999999999999"},
     "talvorn: --speed 99999999999999999999 is not a line speed (a number from 50 to 4000000, as "
     "--speed 115200)"},
    {{"-b", ""},
     "talvorn: --speed  is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-p", "/dev/zero", "/dev/null"},
     "talvorn: two devices given, /dev/null and --port /dev/zero (name one)"},
};

// Runs its tests with a scratch directory as the current one, because the tables name site.ini,
// fifo and dir without a path.
class CmdLineTest : public ::testing::Test {
   protected:
    void SetUp() override {
        // The process number keeps test processes that run at the same time out of one another's
        // files.
        dir_ = std::filesystem::temp_directory_path() /
               ("talvorn-cmdline-" + std::to_string(getpid()));
        // Makes dir_ itself as well, so it must come before the file and the FIFO.
        std::filesystem::create_directories(dir_ + "/dir");
        std::ofstream(dir_ + "/site.ini") << "1\r\n";
        // mkfifo fails on a name that exists, so a directory left behind under the same number
        // stops the test here.
        ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
        // Taken before the chdir below, for TearDown to go back to.
        ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        // Out of the scratch directory before it is removed. A failure here is only recorded, so
        // the clean-up still runs.
        EXPECT_EQ(chdir(home_), 0);
        std::filesystem::remove_all(dir_);
        // The variable belongs to the process, not the fixture, and a value left in it would carry
        // over into later tests.
        unsetenv("TALVORN_QUIET");
    }
    std::string dir_;
    char home_[4096];
};

// Gives a null pointer a text of its own, so that EXPECT_EQ compares contents and tells null from
// an empty string.
std::string shown(const char* s) {
    return s ? s : "(null)";
}

// argv for cmdline_parse: the program's name, then args (held by the caller).
std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv = {const_cast<char*>("talvorn")};
    // Points into the caller's strings, which is why args comes by reference: a copy's text would
    // be gone on return.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// args must outlive the result, which points into them.
CmdLine parse(std::vector<std::string>& args) {
    std::vector<char*> argv = argv_of(args);
    // The closing null is not counted: {"-b", "115200"} makes four pointers and a count of 3.
    return cmdline_parse(static_cast<int>(argv.size()) - 1, argv.data());
}

// The command line as typed, for the trace of a failing row: {"-q", "-h"} gives "talvorn -q -h".
std::string named(const std::vector<std::string>& args) {
    std::string name = "talvorn";
    for (const std::string& a : args) name += " " + a;
    return name;
}

// Sets variable name to value, or unsets it for nullptr; returns what the
// case's trace says of it.
std::string wired(const char* name, const char* value) {
    // Null and "" are different cases: the first removes the variable, the second sets it to
    // nothing.
    if (!value) {
        unsetenv(name);
        return "";
    }
    // The 1 replaces a value that an earlier row left.
    setenv(name, value, 1);
    return std::string(" ") + name + "=" + value;
}

TEST_F(CmdLineTest, ArgumentListsAndWhatTheyAskFor) {
    for (const Case& c : kCases) {
        // Building the trace text also sets the environment, through wired, so this line has to
        // run before parse.
        SCOPED_TRACE(named(c.args) + wired("TALVORN_QUIET", c.quiet_env));
        // A copy, because the table is const and parse needs writable strings. It lives to the end
        // of the pass, as got points into it.
        std::vector<std::string> held = c.args;
        CmdLine got = parse(held);
        EXPECT_EQ(got.action, c.action);
        // An accepted line has an empty error, not a null one.
        EXPECT_STREQ(got.error, "");
        EXPECT_EQ(shown(got.settings), shown(c.settings));
        EXPECT_EQ(shown(got.device), shown(c.device));
        EXPECT_EQ(got.speed, c.speed);
        EXPECT_EQ(got.quiet, c.quiet);
    }
}

TEST_F(CmdLineTest, RefusedWithTheirLine) {
    for (const auto& c : kRefusals) {
        SCOPED_TRACE(named(c.args));
        std::vector<std::string> held = c.args;
        CmdLine got = parse(held);
        // Only the action and the text are checked; the other fields of a refused line are left
        // open.
        EXPECT_EQ(got.action, CmdLine::kRefused);
        EXPECT_STREQ(got.error, c.error);
    }
}

// The display modes and the log's stamps, from the options and from
// TALVORN_DISPLAY; nullptr error: run.
constexpr const char kHexAlone[] =
    "talvorn: the hex display does not combine with ansi or utf8 (choose --hex alone, or leave "
    "it out; TALVORN_DISPLAY counts as well)";
// The error decides how a row is checked: where there is one, display and log_time are compared
// with nothing.
const struct {
    std::vector<std::string> args;
    const char* display_env;  // nullptr: unset
    // kDisp flags joined with |. Options and the variable add up: --utf8 with "ansi" gives both.
    // Empty words between commas are skipped, as in "utf8,,ansi,".
    int display;
    bool log_time;
    const char* error;
} kModes[] = {
    {{}, nullptr, 0, false, nullptr},
    {{"--ansi"}, nullptr, kDispAnsi, false, nullptr},
    {{"--utf8", "site.ini"}, nullptr, kDispUtf8, false, nullptr},
    {{"--ansi", "--utf8"}, nullptr, kDispAnsi | kDispUtf8, false, nullptr},
    {{"--log-time"}, nullptr, 0, true, nullptr},
    {{}, "ansi", kDispAnsi, false, nullptr},
    {{}, "utf8", kDispUtf8, false, nullptr},
    {{}, "ansi,utf8", kDispAnsi | kDispUtf8, false, nullptr},
    {{}, "utf8,,ansi,", kDispAnsi | kDispUtf8, false, nullptr},
    {{}, "", 0, false, nullptr},
    {{"--utf8"}, "ansi", kDispAnsi | kDispUtf8, false, nullptr},
    {{"--hex"}, nullptr, kDispHex, false, nullptr},
    {{"--hex", "--log-time"}, nullptr, kDispHex, true, nullptr},
    {{}, "hex", kDispHex, false, nullptr},
    {{"--hex"}, "hex,", kDispHex, false, nullptr},
    {{"--ansi"},
     "ansi,ANSI",
     0,
     false,
     "talvorn: TALVORN_DISPLAY names \"ANSI\", which is no display mode (the words known: ansi, "
     "utf8, hex, joined by commas as ansi,utf8)"},
    {{"--hex", "--ansi"}, nullptr, 0, false, kHexAlone},
    {{"--utf8", "--hex"}, nullptr, 0, false, kHexAlone},
    {{}, "hex,ansi", 0, false, kHexAlone},
    {{"--hex"}, "utf8", 0, false, kHexAlone},
    {{"--ansi=1"},
     nullptr,
     0,
     false,
     "talvorn: option --ansi takes no value (talvorn --help lists them)"},
};

TEST_F(CmdLineTest, DisplayModesAndLogStamps) {
    for (const auto& c : kModes) {
        SCOPED_TRACE(named(c.args) + wired("TALVORN_DISPLAY", c.display_env));
        std::vector<std::string> held = c.args;
        CmdLine got = parse(held);
        // Cleared at once, since the refused rows leave by continue and TearDown removes only
        // TALVORN_QUIET.
        unsetenv("TALVORN_DISPLAY");
        if (c.error) {
            EXPECT_EQ(got.action, CmdLine::kRefused);
            EXPECT_STREQ(got.error, c.error);
            continue;
        }
        EXPECT_EQ(got.action, CmdLine::kRun);
        EXPECT_EQ(got.display, c.display);
        EXPECT_EQ(got.log_time, c.log_time);
    }
}

}  // namespace
