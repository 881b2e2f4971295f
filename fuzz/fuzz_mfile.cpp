// The memory-file reader fed any file, at any line width and capacity.
// Input: width, capacity in lines, then the file. What it loads must fit the
// memory file, and saving and loading it again must give the same lines.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "platform/window/window.h"

namespace {

std::vector<std::string> lines_of(MFILE* mf) {
    std::vector<std::string> v;
    for (int i = 0; i < mf->count; ++i) v.emplace_back(mf_rwp(i, mf));
    return v;
}

void check_fits(MFILE* mf) {
    if (mf->count < 0 || mf->count > mf->cap) abort();
    for (int i = 0; i < mf->count; ++i) {
        const char* l = mf_rwp(i, mf);
        if (!l) abort();
        size_t len = strlen(l);
        if (len > static_cast<size_t>(mf->width)) abort();
        if (strchr(l, '\t') || strchr(l, '\n') || strchr(l, 0x1a)) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
    if (n < 2) return 0;
    fuzz::pc_up();
    int width = d[0] % 120 + 1;
    int cap = d[1] % 64 + 1;
    std::string path = fuzz::put_file("in.txt", d + 2, n - 2);
    MFILE* mf = mf_def(path.c_str(), cap, width);
    if (!mf) abort();
    int rc = mf_rd(mf);
    if (rc != 0) {
        if (mf->count != 0) abort();  // a failure leaves it empty
        free_mem(mf);
        return 0;
    }
    check_fits(mf);
    std::vector<std::string> first = lines_of(mf);
    std::string out = fuzz::scratch() + "/out.txt";
    if (mf_wr(out.c_str(), "w", mf) != 0) abort();
    MFILE* again = mf_def(out.c_str(), cap, width);
    if (!again || mf_rd(again) != 0) abort();
    if (lines_of(again) != first) abort();  // saved and loaded, the lines changed
    free_mem(again);
    free_mem(mf);
    return 0;
}
