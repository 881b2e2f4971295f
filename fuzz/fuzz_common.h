// What the fuzz targets share: one headless PC per process and a scratch
// directory for the files a target hands to the code under test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/pc/pc.h"

namespace fuzz {

// The fuzzer's bytes read one at a time; 0 once they are used up.
struct Input {
    const uint8_t* d;
    size_t n;
    size_t i = 0;
    bool more() const { return i < n; }
    uint8_t next() { return i < n ? d[i++] : 0; }
};

const std::string& scratch();

// Starts the headless PC once; its clock, keyboard and files are what the
// layers above it run on. Its printer is a file of the scratch directory
// and its speaker is off.
inline void pc_up() {
    static const bool up = [] {
        setenv("TALVORN_PRN", (scratch() + "/prn").c_str(), 1);
        setenv("TALVORN_SOUND", "off", 1);
        pc_start(host_headless_create());
        return true;
    }();
    (void)up;
}

// A directory of this process, removed when it ends.
inline const std::string& scratch() {
    static const std::string dir = [] {
        char t[] = "/tmp/talvorn-fuzz-XXXXXX";
        if (!mkdtemp(t)) abort();
        std::string d = t;
        static std::string rm = "rm -rf " + d;
        atexit([] {
            if (system(rm.c_str()) != 0) fputs("fuzz: scratch directory left\n", stderr);
        });
        return d;
    }();
    return dir;
}

// Writes n bytes to name in the scratch directory; returns its path.
inline std::string put_file(const char* name, const uint8_t* d, size_t n) {
    std::string path = scratch() + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (n && fwrite(d, 1, n, f) != n) abort();
    fclose(f);
    return path;
}

// The rest of the input as a line's bytes, with two points to cut it at:
// each drawn from one byte of the input and scaled to the rest, a <= b.
struct Cuts {
    const uint8_t* s;
    int n, a, b;
};
inline Cuts cuts(Input* in) {
    size_t c1 = in->next(), c2 = in->next();
    Cuts c{in->d + in->i, static_cast<int>(in->n - in->i), 0, 0};
    c.a = c.n ? static_cast<int>(c1 * static_cast<size_t>(c.n) / 255) : 0;
    c.b = c.n ? static_cast<int>(c2 * static_cast<size_t>(c.n) / 255) : 0;
    if (c.a > c.b) std::swap(c.a, c.b);
    in->i = in->n;
    return c;
}

}  // namespace fuzz
