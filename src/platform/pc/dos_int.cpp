// The DOS entry (int 21h): one table of functions per concern, and the
// state of a DOS run.
#include <cstring>

#include "platform/pc/pc.h"
#include "platform/pc/pc_internal.h"

namespace {

constexpr size_t kArgMax = 4096;

using TableFn = FnTable (*)();

constexpr TableFn kTables[] = {
    dos_console_fns, dos_clock_fns, dos_program_fns, dos_dir_fns, dos_find_fns, dos_handle_fns,
};

}  // namespace

void dos_call(Regs& r, uint16_t& flags) {
    for (TableFn t : kTables) {
        FnTable ft = t();
        for (size_t i = 0; i < ft.n; ++i) {
            if (ft.fns[i].ah == reg_hi(r.ax)) {
                ft.fns[i].fn(r, flags);
                return;
            }
        }
    }
    int_fail(r, flags, 1);
}

void dos_reset() {
    dos_console_reset();
    dos_find_reset();
    dos_handles_reset();
}

bool dos_arg(uint16_t seg, uint16_t off, std::string* s) {
    const char* p = static_cast<const char*>(pc_ptr(seg, off));
    if (!p) return false;
    size_t n = strnlen(p, kArgMax);
    if (n == kArgMax) return false;
    s->assign(p, n);
    return true;
}
