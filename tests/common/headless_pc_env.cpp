// One headless PC for the whole test binary.
#include <gtest/gtest.h>

#include "platform/pc/pc.h"

namespace {

class HeadlessPc : public ::testing::Environment {
   public:
    void SetUp() override { pc_start(host_headless_create()); }
    void TearDown() override { pc_stop(); }
};

const bool registered = [] {
    ::testing::AddGlobalTestEnvironment(new HeadlessPc);
    return true;
}();

}  // namespace
