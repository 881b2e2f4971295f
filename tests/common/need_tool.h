// Tests that stand on an outside program (lrzsz, python3, ...): on a
// developer's machine without it the test is skipped with the reason; in CI
// (CI=true) a missing tool fails the test, so a run never passes by skipping.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

inline bool have_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// Use at the top of a test or of SetUp: returns from it when path is missing.
#define NEED_TOOL(path, what)                                                               \
    do {                                                                                    \
        if (!have_file(path)) {                                                             \
            if (in_ci()) FAIL() << what << " is not installed (" << path << "): make deps"; \
            GTEST_SKIP() << what << " is not installed";                                    \
        }                                                                                   \
    } while (0)
