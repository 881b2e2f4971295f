// `talvorn --list`: the serial ports of this machine as sysfs knows them,
// with the names, the USB device and the driver an operator picks a port by,
// and who holds each one. Nothing is opened: opening a serial device raises
// DTR and RTS, which resets many boards (an Arduino restarts its sketch).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/comm/comm.h"
#include "platform/comm/uucp_lock.h"

namespace {

struct Listed {
    std::string name;                // as /sys/class/tty names it: ttyUSB0
    std::vector<std::string> by_id;  // the /dev/serial/by-id/ links to it
    std::string line;
};

// A lock that a process holds on an inode, as /proc/locks shows it.
struct FileLock {
    pid_t pid;
    unsigned maj, min;
    unsigned long ino;
};

const char* base_of(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The first line of a sysfs attribute, trailing blanks cut; empty when the
// file is missing or unreadable.
std::string attr(const std::string& dir, const char* file) {
    FILE* f = fopen((dir + "/" + file).c_str(), "re");
    if (!f) return "";
    char buf[256];
    std::string text = fgets(buf, sizeof buf, f) ? buf : "";
    fclose(f);
    while (!text.empty() && strchr(" \t\r\n", text.back())) text.pop_back();
    return text;
}

std::string real_of(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? real : "";
}

std::string link_of(const std::string& path) {
    char target[PATH_MAX];
    ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    target[n] = '\0';
    return target;
}

std::string parent_of(const std::string& dir) {
    size_t slash = dir.rfind('/');
    return slash == std::string::npos || slash == 0 ? "" : dir.substr(0, slash);
}

// A serial-core port that probing found no UART behind: the 8250 driver
// registers ttyS0..ttyS3 (or nr_uarts of them) whether or not the chips
// exist, and leaves the phantoms at type 0 (PORT_UNKNOWN). Their port and
// irq are no test: the legacy table gives ttyS1 0x2F8 and irq 3 either way.
bool phantom(const std::string& tty) {
    return attr(tty, "type") == "0";
}

// The driver of the device behind a tty. Since Linux 6.5 the serial core
// puts a port and a controller device of its own (bus serial-base, drivers
// "port" and "ctrl") between the tty and the hardware: their drivers say
// nothing, so the walk goes up past them to the hardware's.
std::string driver_of(std::string dev, const std::string& top) {
    for (; dev.size() > top.size(); dev = parent_of(dev)) {
        std::string drv = link_of(dev + "/driver");
        if (drv.empty()) return "";
        if (drv.find("/serial-base/") == std::string::npos) return base_of(drv.c_str());
    }
    return "";
}

// VID:PID, manufacturer, product and serial number of the USB device above
// dev (an adapter's interface or its usb-serial port); empty when none.
std::string usb_of(std::string dev, const std::string& top) {
    for (; dev.size() > top.size(); dev = parent_of(dev)) {
        std::string vid = attr(dev, "idVendor"), pid = attr(dev, "idProduct");
        if (vid.empty() || pid.empty()) continue;
        std::string text = vid + ":" + pid;
        for (const char* file : {"manufacturer", "product"}) {
            std::string v = attr(dev, file);
            if (!v.empty()) text += " " + v;
        }
        std::string serial = attr(dev, "serial");
        if (!serial.empty()) text += " serial " + serial;
        return text;
    }
    return "";
}

// dev_root/serial/by-id/*: each link under the base name of the device it
// leads to (udev makes them ../../ttyUSB0).
void by_id_links(const std::string& dev_root, std::vector<Listed>& ports) {
    std::string dir = dev_root + "/serial/by-id";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string link = dir + "/" + e->d_name;
        std::string target = link_of(link);
        if (target.empty()) continue;
        for (Listed& p : ports)
            if (p.name == base_of(target.c_str())) p.by_id.push_back(link);
    }
    closedir(d);
    for (Listed& p : ports) std::sort(p.by_id.begin(), p.by_id.end());
}

// Every lock held on a file now (waiters, shown with "->", hold nothing).
std::vector<FileLock> file_locks() {
    std::vector<FileLock> locks;
    FILE* f = fopen("/proc/locks", "re");
    if (!f) return locks;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char kind[16];
        FileLock l;
        if (sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%lu", kind, &l.pid, &l.maj, &l.min, &l.ino) ==
                5 &&
            strcmp(kind, "->") != 0)
            locks.push_back(l);
    }
    fclose(f);
    return locks;
}

std::string in_use_by(pid_t pid) {
    char prog[64];
    uucp_program(pid, prog, sizeof prog);
    return "in use by " + std::string(prog) + " (PID " + std::to_string(pid) + ")";
}

// Who holds the port: a live UUCP lock file of its name or of a by-id name
// (minicom, ser2net, talvorn), else a flock or fcntl lock on the device's
// inode (picocom, tio). Empty when nobody does.
std::string holder_of(const Listed& p, const std::string& dev, const std::vector<FileLock>& locks) {
    std::vector<std::string> names{p.name};
    for (const std::string& link : p.by_id) names.push_back(base_of(link.c_str()));
    for (const std::string& name : names) {
        pid_t pid = uucp_holder(name.c_str());
        if (pid > 0) return in_use_by(pid);
        if (pid < 0)
            return "in use (lock file " + std::string(uucp_lock_dir()) + "/LCK.." + name +
                   " cannot be read)";
    }
    struct stat st;
    if (stat(dev.c_str(), &st) != 0) return "";
    for (const FileLock& l : locks) {
        if (l.ino != st.st_ino || l.maj != major(st.st_dev) || l.min != minor(st.st_dev)) continue;
        return l.pid > 0 ? in_use_by(l.pid) : "in use (locked)";
    }
    return "";
}

// Device names and USB strings come from the device itself: no control
// byte of theirs reaches the operator's terminal.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

void describe(Listed& p, const std::string& sys_root, const std::string& dev_root,
              const std::vector<FileLock>& locks) {
    std::string name = p.name;
    std::replace(name.begin(), name.end(), '!', '/');  // sysfs's spelling of a subdirectory
    std::string dev = dev_root + "/" + name;
    std::string top = real_of(sys_root + "/devices");
    std::string hw = real_of(sys_root + "/class/tty/" + p.name + "/device");
    p.line = dev;
    for (const std::string& link : p.by_id) p.line += "  (" + link + ")";
    std::string usb = usb_of(hw, top), driver = driver_of(hw, top);
    std::string holder = holder_of(p, dev, locks);
    if (!usb.empty()) p.line += "  " + usb;
    if (!driver.empty()) p.line += "  driver " + driver;
    if (!holder.empty()) p.line += "  " + holder;
    p.line = printable(p.line);
}

}  // namespace

int com_list(const char* sys_root, const char* dev_root, FILE* out, FILE* err) {
    std::string ttys = std::string(sys_root) + "/class/tty";
    DIR* d = opendir(ttys.c_str());
    if (!d) {
        fprintf(err, "talvorn: cannot list the serial ports: %s: %s (is sysfs mounted?)\n",
                ttys.c_str(), strerror(errno));
        return kComSysErr;
    }
    // Virtual consoles and pseudo-terminals have no device behind them.
    std::vector<Listed> ports;
    while (dirent* e = readdir(d)) {
        std::string tty = ttys + "/" + e->d_name;
        if (e->d_name[0] == '.' || access((tty + "/device").c_str(), F_OK) != 0) continue;
        if (!phantom(tty)) ports.push_back({e->d_name, {}, ""});
    }
    closedir(d);
    std::sort(ports.begin(), ports.end(), [](const Listed& a, const Listed& b) {
        return strverscmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    by_id_links(dev_root, ports);
    std::vector<FileLock> locks = file_locks();
    for (Listed& p : ports) {
        describe(p, sys_root, dev_root, locks);
        fprintf(out, "%s\n", p.line.c_str());
    }
    if (ports.empty()) fputs("no serial ports found\n", out);
    if (fflush(out) != 0 || ferror(out)) {
        fprintf(err, "talvorn: cannot write the list of serial ports: %s\n", strerror(errno));
        return kComSysErr;
    }
    return kComOk;
}
