// One headless PC for the whole test binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/pc/pc.h"

namespace {

class HeadlessPc : public ::testing::Environment {
   public:
    void SetUp() override {
        // Lock files of this process only: pseudo-terminal numbers are
        // reused at once, and other test processes hold theirs in /run/lock.
        // A process that ends without the tear-down leaves its empty folder
        // in the build tree, not in /tmp.
        char parent[2048];
        snprintf(parent, sizeof parent, "%s/test-locks", TALVORN_BINARY_DIR);
        mkdir(parent, 0755);  // a build that made no folder for them (TSan) still gets one
        snprintf(locks_, sizeof locks_, "%s/unit-XXXXXX", parent);
        if (!mkdtemp(locks_)) {
            perror(locks_);
            std::abort();  // the tests would meet other processes' locks in /run/lock
        }
        setenv("TALVORN_LOCKDIR", locks_, 0);
        pc_start(host_headless_create());
    }
    void TearDown() override {
        pc_stop();
        rmdir(locks_);
    }

   private:
    char locks_[4096] = "";
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new HeadlessPc);
    return true;
}();

}  // namespace
