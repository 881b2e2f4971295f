// talvorn --list against a machine of the test's making: a sysfs tree laid
// out as the kernel lays it out, a /dev with by-id links, and lock files and
// flocks held by programs the test starts.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "lock_holders.h"
#include "peer.h"
#include "platform/comm/comm.h"

namespace {

namespace fs = std::filesystem;

// sys/ and dev/ in a scratch directory. Device paths are relative to
// sys/devices, and every link is relative, as sysfs and udev make them.
struct Machine {
    TmpDir root;
    std::string sys = root.at("sys"), dev = root.at("dev");

    Machine() {
        fs::create_directories(sys + "/class/tty");
        fs::create_directories(dev + "/serial/by-id");
    }
    // A tty NAME under devices/HW/tty/NAME; with a device link to HW unless
    // HW is a virtual one. Its /dev node is a plain file: only its inode
    // matters here.
    void tty(const std::string& name, const std::string& hw, bool device = true) {
        std::string dir = sys + "/devices/" + hw + "/tty/" + name;
        fs::create_directories(dir);
        fs::create_symlink("../../devices/" + hw + "/tty/" + name, sys + "/class/tty/" + name);
        if (device) fs::create_symlink("../..", dir + "/device");
        spit(dev + "/" + name, "");
    }
    void attr(const std::string& hw, const std::string& file, const std::string& value) {
        fs::create_directories(sys + "/devices/" + hw);
        spit(sys + "/devices/" + hw + "/" + file, value + "\n");
    }
    // HW's driver link into sys/bus/BUS/drivers/DRIVER.
    void driver(const std::string& hw, const std::string& bus, const std::string& drv) {
        fs::create_directories(sys + "/bus/" + bus + "/drivers/" + drv);
        fs::create_directories(sys + "/devices/" + hw);
        std::string up = "../";
        for (char c : hw)
            if (c == '/') up += "../";
        fs::create_symlink(up + "../bus/" + bus + "/drivers/" + drv,
                           sys + "/devices/" + hw + "/driver");
    }
    // A USB serial adapter: the USB device at USB with its strings, its
    // interface, and the usb-serial port behind it (as ftdi_sio and cp210x
    // have them); an empty string is a file the device does not give.
    void adapter(const std::string& tty_name, const std::string& usb, const std::string& drv,
                 const std::vector<std::string>& ids) {
        const char* files[] = {"idVendor", "idProduct", "manufacturer", "product", "serial"};
        for (size_t i = 0; i < ids.size(); ++i)
            if (!ids[i].empty()) attr(usb, files[i], ids[i]);
        std::string iface = usb + "/" + usb.substr(usb.rfind('/') + 1) + ":1.0";
        driver(iface, "usb", drv);
        tty(tty_name, iface + "/" + tty_name);
        driver(iface + "/" + tty_name, "usb-serial", drv);
    }
    void by_id(const std::string& link, const std::string& tty_name) {
        fs::create_symlink("../../" + tty_name, dev + "/serial/by-id/" + link);
    }

    struct Listing {
        int rc;
        std::string out, err;
    };
    Listing list() const { return list_at(sys); }
    Listing list_at(const std::string& sys_root) const {
        char *out = nullptr, *err = nullptr;
        size_t out_n = 0, err_n = 0;
        FILE* o = open_memstream(&out, &out_n);
        FILE* e = open_memstream(&err, &err_n);
        int rc = com_list(sys_root.c_str(), dev.c_str(), o, e);
        fclose(o);
        fclose(e);
        Listing l{rc, out, err};
        free(out);
        free(err);
        return l;
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string in_use(const Sleeper& s) {
    return "  in use by sleep (PID " + std::to_string(s.pid) + ")";
}

// The machine of the listing tests: USB adapters, UARTs old and new, a
// phantom 8250 port, a virtual console; held by lock file, by a lock file of
// a by-id name, by flock, and one stale lock.
class PortList : public ::testing::Test {
   protected:
    Machine m;
    TmpDir locks;
    LockDirWired wired{locks.path.c_str()};
    const std::string ftdi_id = "usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0";
    const std::string cp210x_id =
        "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_0001-if00-port0";

    void SetUp() override {
        m.adapter("ttyUSB0", "pci0000:00/0000:00:14.0/usb1/1-1", "ftdi_sio",
                  {"0403", "6001", "FTDI", "FT232R USB UART", "A1B2C3D4"});
        m.by_id(ftdi_id, "ttyUSB0");
        m.adapter("ttyUSB1", "pci0000:00/0000:00:14.0/usb1/1-2", "cp210x",
                  {"10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001"});
        m.by_id(cp210x_id, "ttyUSB1");
        // A device whose strings would drive the operator's terminal.
        m.adapter("ttyUSB10", "pci0000:00/0000:00:14.0/usb1/1-3", "pl2303",
                  {"067b", "2303", "", "\x1b]0;owned\x07 Cable", ""});
        // CDC ACM: the tty hangs off the interface itself; no serial number.
        std::string acm = "pci0000:00/0000:00:14.0/usb1/1-4";
        m.attr(acm, "idVendor", "1546");
        m.attr(acm, "idProduct", "01a8");
        m.attr(acm, "product", "u-blox GNSS receiver");
        m.driver(acm + "/1-4:1.0", "usb", "cdc_acm");
        m.tty("ttyACM0", acm + "/1-4:1.0");
        // An 8250 on PNP with the serial core's port and ctrl devices between
        // (Linux 6.5 on), and a phantom whose legacy port and irq look real.
        m.driver("pnp0/00:01", "pnp", "serial");
        m.driver("pnp0/00:01/00:01:0", "serial-base", "ctrl");
        m.driver("pnp0/00:01/00:01:0/00:01:0.0", "serial-base", "port");
        m.tty("ttyS0", "pnp0/00:01/00:01:0/00:01:0.0");
        m.attr("pnp0/00:01/00:01:0/00:01:0.0/tty/ttyS0", "type", "4");
        std::string phantom = "platform/serial8250/serial8250:0/serial8250:0.1";
        m.driver("platform/serial8250", "platform", "serial8250");
        m.driver("platform/serial8250/serial8250:0", "serial-base", "ctrl");
        m.driver(phantom, "serial-base", "port");
        m.tty("ttyS1", phantom);
        m.attr(phantom + "/tty/ttyS1", "type", "0");
        m.attr(phantom + "/tty/ttyS1", "port", "0x2F8");
        m.attr(phantom + "/tty/ttyS1", "irq", "3");
        // A PL011 as kernels before 6.5 have it: the tty right under it.
        m.driver("platform/fe201000.serial", "amba", "uart-pl011");
        m.tty("ttyAMA0", "platform/fe201000.serial");
        m.attr("platform/fe201000.serial/tty/ttyAMA0", "type", "32");
        m.tty("tty1", "virtual", false);
        m.tty("ptmx", "virtual", false);
    }
    std::string dev(const std::string& name) const { return m.dev + "/" + name; }
};

TEST_F(PortList, EachPortItsNamesDeviceDriverAndHolder) {
    Sleeper minicom, ser2net;
    Sleeper picocom([&] {
        int fd = open(dev("ttyACM0").c_str(), O_RDONLY);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
    });
    for (Sleeper* s : {&minicom, &ser2net, &picocom}) s->wait_exec();
    spit(locks.at("LCK..ttyUSB0"), ascii_pid(minicom.pid));
    spit(locks.at("LCK.." + cp210x_id), ascii_pid(ser2net.pid));
    std::string stale = locks.at("LCK..ttyS0"), stale_text = ascii_pid(dead_pid());
    spit(stale, stale_text);

    struct Case {
        const char* name;
        std::optional<std::string> line;  // nullopt: not listed
        const char* why;
    };
    const Case cases[] = {
        {"ttyACM0",
         dev("ttyACM0") + "  1546:01a8 u-blox GNSS receiver  driver cdc_acm" + in_use(picocom),
         "a flock on the device names its holder"},
        {"ttyAMA0", dev("ttyAMA0") + "  driver uart-pl011",
         "a UART without the serial core's devices"},
        {"ttyS0", dev("ttyS0") + "  driver serial",
         "past port and ctrl; a stale lock is no holder"},
        {"ttyS1", std::nullopt, "no UART behind it (type 0)"},
        {"ttyUSB0",
         dev("ttyUSB0") + "  (" + m.dev + "/serial/by-id/" + ftdi_id +
             ")  0403:6001 FTDI FT232R USB UART serial A1B2C3D4  driver ftdi_sio" + in_use(minicom),
         "the lock file of the device"},
        {"ttyUSB1",
         dev("ttyUSB1") + "  (" + m.dev + "/serial/by-id/" + cp210x_id +
             ")  10c4:ea60 Silicon Labs CP2102 USB to UART Bridge Controller serial 0001  driver "
             "cp210x" +
             in_use(ser2net),
         "the lock file of its by-id name"},
        {"ttyUSB10", dev("ttyUSB10") + "  067b:2303 ?]0;owned? Cable  driver pl2303",
         "control bytes of the device's strings shown as '?'"},
        {"tty1", std::nullopt, "a virtual console"},
        {"ptmx", std::nullopt, "the pseudo-terminal multiplexer"},
    };

    Machine::Listing got = m.list();
    ASSERT_EQ(got.rc, kComOk) << got.err;
    EXPECT_EQ(got.err, "");
    std::vector<std::string> lines = lines_of(got.out);
    std::vector<std::string> want;
    for (const Case& c : cases) {
        std::optional<std::string> line;
        for (const std::string& l : lines)
            if (l == dev(c.name) || l.rfind(dev(c.name) + "  ", 0) == 0) line = l;
        EXPECT_EQ(line, c.line) << c.name << ": " << c.why;
        if (c.line) want.push_back(*c.line);
    }
    EXPECT_EQ(lines, want) << "one line a port, in name order (ttyUSB10 after ttyUSB1)";
    EXPECT_EQ(slurp(stale), stale_text) << "the listing changed a stale lock file";
}

TEST(PortListEmpty, NoPortsIsALineOfItsOwn) {
    Machine m;
    m.tty("tty1", "virtual", false);
    Machine::Listing got = m.list();
    EXPECT_EQ(got.rc, kComOk);
    EXPECT_EQ(got.out, "no serial ports found\n");
    EXPECT_EQ(got.err, "");
}

TEST(PortListFailure, UnreadableSysfsOrOutputIsOneLineOnErr) {
    Machine m;
    Machine::Listing got = m.list_at(m.root.at("nosys"));
    EXPECT_EQ(got.rc, kComSysErr);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "talvorn: cannot list the serial ports: " + m.root.at("nosys") +
                           "/class/tty: No such file or directory (is sysfs mounted?)\n");

    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char* err = nullptr;
    size_t err_n = 0;
    FILE* e = open_memstream(&err, &err_n);
    EXPECT_EQ(com_list(m.sys.c_str(), m.dev.c_str(), full, e), kComSysErr);
    fclose(full);
    fclose(e);
    EXPECT_EQ(std::string(err),
              "talvorn: cannot write the list of serial ports: No space left on device\n");
    free(err);
}

}  // namespace
