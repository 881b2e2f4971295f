// A fixture for tests whose children must start from a clean machine: each
// death test of it re-runs the binary instead of forking the tested state.
#pragma once

#include <gtest/gtest.h>

class FreshProcess : public ::testing::Test {
   protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
