// DOS drive and directory functions of int 21h: the one drive C:, the
// current directory, attributes, delete and rename.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <iterator>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

// Zero-based, as d_current_drive reports it; d_get_cwd takes one-based numbers, where C: is 3.
constexpr uint8_t kDriveC = 2;     // 0 = A:
constexpr uint8_t kLastDrive = 3;  // drives A: to C:
constexpr size_t kCwdMax = 64;     // DOS's buffer, terminator included
constexpr uint16_t kAttrReadOnly = 0x01;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrInvalidDrive = 0x0F;

// The drive asked for in DL is not looked at: C: stays current, and the caller only learns the
// drive count.
void d_select_drive(Regs& r, uint16_t&) {
    reg_setlo(r.ax, kLastDrive);
}

void d_current_drive(Regs& r, uint16_t&) {
    reg_setlo(r.ax, kDriveC);
}

// The path below the drive's root without drive and leading backslash; a
// longer one than DOS can hold, or one outside the root, is refused rather
// than cut.
void d_get_cwd(Regs& r, uint16_t& flags) {
    uint8_t drive = reg_lo(r.dx);
    char* out = static_cast<char*>(pc_ptr(r.ds, r.si));
    char cwd[PATH_MAX];
    // Here 0 means the current drive, so 0 and 3 both name C:.
    if (drive != 0 && drive != kDriveC + 1) return int_fail(r, flags, kErrInvalidDrive);
    if (!out || !getcwd(cwd, sizeof cwd)) return int_fail(r, flags, kErrPathNotFound);
    const std::string& root = dos_root();
    size_t rn = root.size();
    // The byte after the prefix must end a path component; otherwise a root of /x/dos would also
    // accept /x/dosbox.
    bool below = std::strncmp(cwd, root.c_str(), rn) == 0 && (cwd[rn] == '/' || cwd[rn] == 0);
    if (!below) return int_fail(r, flags, kErrPathNotFound);
    // Skips the separator too; in the root itself p is the empty string, which is what the caller
    // gets.
    const char* p = cwd + rn + (cwd[rn] == '/');
    size_t n = std::strlen(p);
    // At most 63 characters pass, which leaves room for the terminator that the loop below copies
    // with i == n.
    if (n >= kCwdMax) return int_fail(r, flags, kErrPathNotFound);
    for (size_t i = 0; i <= n; ++i) out[i] = p[i] == '/' ? '\\' : p[i];
    r.ax = 0x0100;
}

void d_chdir(Regs& r, uint16_t& flags) {
    std::string name;
    if (!dos_arg(r.ds, r.dx, &name)) return int_fail(r, flags, kErrPathNotFound);
    std::string p = dos_path(name.c_str());
    // This moves the whole process, and d_get_cwd reads the result back with getcwd; no separate
    // copy is kept.
    if (chdir(p.c_str()) != 0) {
        dos_fail(name.c_str(), errno);
        int_fail(r, flags, kErrPathNotFound);
    }
}

uint16_t attributes(const std::string& p, const struct stat& st) {
    uint16_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : 0;
    if (access(p.c_str(), W_OK) != 0) a |= kAttrReadOnly;
    return a;
}

// Setting keeps to the read-only bit: the write permission bits follow it.
bool set_attributes(const std::string& p, const struct stat& st, uint16_t a) {
    mode_t m = st.st_mode & 07777;
    // Setting clears write for everyone, clearing gives it back to the owner only: 0666 becomes
    // 0444, then 0644.
    m = (a & kAttrReadOnly) ? m & ~static_cast<mode_t>(0222) : m | S_IWUSR;
    return chmod(p.c_str(), m) == 0;
}

void d_attributes(Regs& r, uint16_t& flags) {
    std::string name;
    struct stat st;
    uint8_t sub = reg_lo(r.ax);
    if (sub > 1) return int_fail(r, flags, 1);
    if (!dos_arg(r.ds, r.dx, &name)) return int_fail(r, flags, kErrPathNotFound);
    std::string p = dos_path(name.c_str());
    // The order matters: set_attributes needs the mode that stat has just filled in, and errno
    // belongs to whichever call failed.
    if (stat(p.c_str(), &st) != 0 || (sub == 1 && !set_attributes(p, st, r.cx))) {
        int e = errno;
        dos_fail(name.c_str(), e);
        return int_fail(r, flags, dos_error_code(e, p));
    }
    if (sub == 0) r.cx = attributes(p, st);
}

void d_delete(Regs& r, uint16_t& flags) {
    std::string name;
    if (!dos_arg(r.ds, r.dx, &name)) return int_fail(r, flags, kErrPathNotFound);
    if (dos_remove(name.c_str()) == 0) return;
    // Saved first, since dos_path may change errno before dos_error_code gets it.
    int e = errno;
    int_fail(r, flags, dos_error_code(e, dos_path(name.c_str())));
}

void d_rename(Regs& r, uint16_t& flags) {
    std::string from, to;
    if (!dos_arg(r.ds, r.dx, &from) || !dos_arg(r.es, r.di, &to)) {
        return int_fail(r, flags, kErrPathNotFound);
    }
    if (dos_rename(from.c_str(), to.c_str()) == 0) return;
    int e = errno;
    // EEXIST is about the target name, so the error code is worked out from that path; other
    // errors use the source.
    int_fail(r, flags, dos_error_code(e, dos_path((e == EEXIST ? to : from).c_str())));
}

constexpr FnEntry kDirFns[] = {
    {0x0E, d_select_drive}, {0x19, d_current_drive}, {0x3B, d_chdir},  {0x41, d_delete},
    {0x43, d_attributes},   {0x47, d_get_cwd},       {0x56, d_rename},
};

}  // namespace

FnTable dos_dir_fns() {
    // The table has static storage, so it stays valid after the return.
    return {kDirFns, std::size(kDirFns)};
}
