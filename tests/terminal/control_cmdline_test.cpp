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

namespace {

struct Case {
    std::vector<std::string> args;  // after the program's name
    const char* quiet_env;          // TALVORN_QUIET, nullptr: unset
    CmdLine::Action action;
    const char* settings;  // nullptr: none named
    const char* device;    // nullptr: the wiring
    long speed;
    bool quiet;
    const char* error;  // kRefused: the line on standard error
};

constexpr auto kRun = CmdLine::kRun;
constexpr auto kRefused = CmdLine::kRefused;

// In the scratch directory: site.ini a regular file, fifo a FIFO, dir a
// directory; /dev/null and /dev/zero are character devices.
const Case kCases[] = {
    {{}, nullptr, kRun, nullptr, nullptr, 0, false, nullptr},
    {{"site.ini"}, nullptr, kRun, "site.ini", nullptr, 0, false, nullptr},
    {{"missing.ini"}, nullptr, kRun, "missing.ini", nullptr, 0, false, nullptr},
    {{"fifo"}, nullptr, kRun, "fifo", nullptr, 0, false, nullptr},
    {{"dir"}, nullptr, kRun, "dir", nullptr, 0, false, nullptr},
    {{"/dev/null"}, nullptr, kRun, nullptr, "/dev/null", 0, false, nullptr},
    {{"pty:/tmp/tv"}, nullptr, kRun, nullptr, "pty:/tmp/tv", 0, false, nullptr},
    {{"socket://rack:3000"}, nullptr, kRun, nullptr, "socket://rack:3000", 0, false, nullptr},
    {{"rfc2217://[::1]:3000?baud=9600"},
     nullptr,
     kRun,
     nullptr,
     "rfc2217://[::1]:3000?baud=9600",
     0,
     false,
     nullptr},
    {{"/dev/ttyUSB7@115200"}, nullptr, kRun, nullptr, "/dev/ttyUSB7@115200", 0, false, nullptr},
    {{"site@2.ini"}, nullptr, kRun, "site@2.ini", nullptr, 0, false, nullptr},
    {{"-p", "/dev/ttyUSB0"}, nullptr, kRun, nullptr, "/dev/ttyUSB0", 0, false, nullptr},
    {{"--port=/dev/ttyUSB0", "site.ini"},
     nullptr,
     kRun,
     "site.ini",
     "/dev/ttyUSB0",
     0,
     false,
     nullptr},
    {{"site.ini", "--port", "pty:/tmp/tv", "-q"},
     nullptr,
     kRun,
     "site.ini",
     "pty:/tmp/tv",
     0,
     true,
     nullptr},
    {{"-b", "115200"}, nullptr, kRun, nullptr, nullptr, 115200, false, nullptr},
    {{"--speed", "250000", "/dev/null"},
     nullptr,
     kRun,
     nullptr,
     "/dev/null",
     250000,
     false,
     nullptr},
    {{"-b50"}, nullptr, kRun, nullptr, nullptr, 50, false, nullptr},
    {{"--speed=4000000"}, nullptr, kRun, nullptr, nullptr, 4000000, false, nullptr},
    {{"--sp", "9600"}, nullptr, kRun, nullptr, nullptr, 9600, false, nullptr},
    {{"-qb", "1200"}, nullptr, kRun, nullptr, nullptr, 1200, true, nullptr},
    {{"-q"}, nullptr, kRun, nullptr, nullptr, 0, true, nullptr},
    {{"--quiet"}, nullptr, kRun, nullptr, nullptr, 0, true, nullptr},
    {{}, "1", kRun, nullptr, nullptr, 0, true, nullptr},
    {{}, "0", kRun, nullptr, nullptr, 0, false, nullptr},
    {{}, "", kRun, nullptr, nullptr, 0, false, nullptr},
    {{"--", "--help"}, nullptr, kRun, "--help", nullptr, 0, false, nullptr},
    {{"./--help"}, nullptr, kRun, "./--help", nullptr, 0, false, nullptr},
    {{"--", "/dev/null"}, nullptr, kRun, nullptr, "/dev/null", 0, false, nullptr},
    // Two or more arguments are ignored: talvorn.ini is looked for.
    {{"site.ini", "other.ini"}, nullptr, kRun, nullptr, nullptr, 0, false, nullptr},
    {{"--help"}, nullptr, CmdLine::kHelp, nullptr, nullptr, 0, false, nullptr},
    {{"-q", "-h", "site.ini"}, nullptr, CmdLine::kHelp, nullptr, nullptr, 0, true, nullptr},
    {{"--version"}, nullptr, CmdLine::kVersion, nullptr, nullptr, 0, false, nullptr},
    {{"-V"}, nullptr, CmdLine::kVersion, nullptr, nullptr, 0, false, nullptr},
    {{"--x"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: unknown option --x (talvorn --help lists them)"},
    {{"--x=1"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: unknown option --x (talvorn --help lists them)"},
    {{"-q", "-x"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     true,
     "talvorn: unknown option -x (talvorn --help lists them)"},
    {{"--quiet=yes"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: option --quiet takes no value (talvorn --help lists them)"},
    {{"-p"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: option -p needs a value (talvorn --help lists them)"},
    {{"--speed"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: option --speed needs a value (talvorn --help lists them)"},
    {{"--port="},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --port needs a device (talvorn --help lists them)"},
    {{"-b", "49"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --speed 49 is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-b", "4000001"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --speed 4000001 is not a line speed (a number from 50 to 4000000, as --speed "
     "115200)"},
    {{"--speed=fast"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --speed fast is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-b", "-300"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --speed -300 is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-b", "99999999999999999999"},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --speed 99999999999999999999 is not a line speed (a number from 50 to 4000000, as "
     "--speed 115200)"},
    {{"-b", ""},
     nullptr,
     kRefused,
     nullptr,
     nullptr,
     0,
     false,
     "talvorn: --speed  is not a line speed (a number from 50 to 4000000, as --speed 115200)"},
    {{"-p", "/dev/zero", "/dev/null"},
     nullptr,
     kRefused,
     nullptr,
     "/dev/zero",
     0,
     false,
     "talvorn: two devices given, /dev/null and --port /dev/zero (name one)"},
};

class CmdLineTest : public ::testing::Test {
   protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("talvorn-cmdline-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ + "/dir");
        std::ofstream(dir_ + "/site.ini") << "1\r\n";
        ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
        ASSERT_NE(getcwd(home_, sizeof home_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(home_), 0);
        std::filesystem::remove_all(dir_);
        unsetenv("TALVORN_QUIET");
    }
    std::string dir_;
    char home_[4096];
};

std::string shown(const char* s) {
    return s ? s : "(null)";
}

TEST_F(CmdLineTest, ArgumentListsAndWhatTheyAskFor) {
    for (const Case& c : kCases) {
        std::string name = "talvorn";
        for (const std::string& a : c.args) name += " " + a;
        SCOPED_TRACE(name + (c.quiet_env ? std::string(" TALVORN_QUIET=") + c.quiet_env : ""));
        if (c.quiet_env)
            setenv("TALVORN_QUIET", c.quiet_env, 1);
        else
            unsetenv("TALVORN_QUIET");
        std::vector<std::string> held = c.args;
        std::vector<char*> argv = {const_cast<char*>("talvorn")};
        for (std::string& a : held) argv.push_back(a.data());
        argv.push_back(nullptr);
        CmdLine got = cmdline_parse(static_cast<int>(argv.size()) - 1, argv.data());
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(shown(got.error), c.error ? c.error : "");
        if (c.action == kRefused) continue;
        EXPECT_EQ(shown(got.settings), shown(c.settings));
        EXPECT_EQ(shown(got.device), shown(c.device));
        EXPECT_EQ(got.speed, c.speed);
        EXPECT_EQ(got.quiet, c.quiet);
    }
}

}  // namespace
